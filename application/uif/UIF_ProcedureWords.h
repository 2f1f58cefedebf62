// The 36 procedure words of the command line, in the order of inverseproceduretype_e.
#ifndef UIF_UIF_PROCEDUREWORDS_H
#define UIF_UIF_PROCEDUREWORDS_H

struct ProcedureWord {
    const char* word;  // as typed on the command line; also accepted with the prefix "uif3_"
    const char* echo;  // the echo when it is not "\nInverse Procedure:  <word>\n", else null
};

constexpr int numberOfProcedures = 36;
extern const ProcedureWord procedureWords[numberOfProcedures];

/// Further spellings of a procedure, those that the usage text prints; each selects the
/// procedure of its number and echoes as that procedure's word does.
struct ProcedureSpelling {
    const char* word;
    int number;
};
constexpr int numberOfProcedureSpellings = 1;
extern const ProcedureSpelling procedureSpellings[numberOfProcedureSpellings];

#endif
