// The contract check of the whole tree: always on, also in release builds.
//   WQ_CHECK(condition)                 a failure prints "file:line: signature: Assertion
//                                       `condition' failed." on standard error and aborts;
//   WQ_CHECK(condition, text)           the same report naming `text` instead, for checks
//                                       whose diagnostic quotes another condition (or "0");
//   WQ_CHECK(condition, text, failure)  a failure calls failure(text), which must not return
//                                       (e.g. SubtractionStop, which ends with status 1).
// The macro only records where it stands; the checks are the wq_check functions below.
#ifndef TOOLBOX_CONTRACTCHECK_H
#define TOOLBOX_CONTRACTCHECK_H

/// Where a check stands and the text of its arguments.
struct ContractSite {
    const char* file;
    unsigned line;
    const char* function;   // the full signature
    const char* arguments;  // the macro's arguments as written
};

[[noreturn]] void wq_contract_failed(const char* condition, const char* file, unsigned line,
                                     const char* function);

inline void wq_check(const ContractSite& site, bool holds)
{
    if (__builtin_expect(!holds, 0)) wq_contract_failed(site.arguments, site.file, site.line, site.function);
}

inline void wq_check(const ContractSite& site, bool holds, const char* text)
{
    if (__builtin_expect(!holds, 0)) wq_contract_failed(text, site.file, site.line, site.function);
}

template <class Failure>
inline void wq_check(const ContractSite&, bool holds, const char* text, const Failure& failure)
{
    if (__builtin_expect(!holds, 0)) failure(text);
}

#define WQ_CHECK(...) wq_check(ContractSite{__FILE__, __LINE__, __PRETTY_FUNCTION__, #__VA_ARGS__}, __VA_ARGS__)

#endif
