// Pieces the data-file readers and writers of the procedure layer share: Vista files read
// whole, the patient attributes, channel descriptors, unit factors, sample windows, the
// names of companion files and why a file cannot be opened.
#ifndef UIF_DATAFILES_UIF_DATAFILESUPPORT_H
#define UIF_DATAFILES_UIF_DATAFILESUPPORT_H

#include "toolbox/fileio/vista/FIL_Vista_File.h"
#include "application/uif/datafiles/UIF_FailureNote.h"

#include <functional>
#include <string>

class UIF2_c;

/// Patient texts go into Vista attributes of at most this many characters.
constexpr size_t kPatientTextLimit = 63;

/// Owns an attribute list read from a Vista file; null when the file could not be
/// opened or read.
class UIF_VistaFile {
public:
    explicit UIF_VistaFile(const std::string& name);
    ~UIF_VistaFile();
    UIF_VistaFile(const UIF_VistaFile&) = delete;
    UIF_VistaFile& operator=(const UIF_VistaFile&) = delete;

    bool opened() const { return m_opened; }
    VAttrList list() const { return m_list; }
    /// The last top-level attribute of the kind (image or graph), or null.
    VPointer last(VRepnCode repn) const;

private:
    bool m_opened = false;
    VAttrList m_list = nullptr;
};

/// String attribute of list, or false when missing or not a text.
bool uif_textAttribute(VAttrList list, const std::string& name, std::string& value);

/// Reads "patient", "patientName", "birth" and "sex" into the procedure object's
/// strings, printing each one found.
void uif_readPatientAttributes(VAttrList list, UIF2_c& layer);

/// True when the Vista file named `name` was read; else false, with the reason noted in
/// failure: why the file cannot be opened, or "not a readable Vista file".
bool uif_vistaFileOpened(const UIF_VistaFile& file, const std::string& name, UIF_FailureNote& failure);
/// The last image of the Vista file, its patient attributes read (uif_readPatientAttributes);
/// null, with the reason noted in the layer's record (UIF2_c::failure()), when the file
/// named `name` could not be read or holds no image. Not owned: the image lives as long as `file`.
VImage uif_readVistaImage(const UIF_VistaFile& file, const std::string& name, UIF2_c& layer);

/// Sets the four patient attributes ("patient", "birth", "sex", "date"), each cut to
/// kPatientTextLimit characters.
void uif_writePatientAttributes(VAttrList list, const UIF2_c& layer);

/// Label of a channel descriptor: leading blanks dropped, the first word; empty when
/// the descriptor holds no word. The descriptor is cut to 63 characters first.
std::string uif_descriptorLabel(const std::string& descriptor);

/// The "chan%02d" attribute name of channel i.
std::string uif_channelAttributeName(int i);

/// Factor of a unit text of reference data, with its console lines. ezu selects the
/// rules of Ezu measurement files (byte 0x91 "V", "microV", default 1e-6).
double uif_unitScalingFactor(const std::string& unit, bool present, bool ezu);

/// The sample window [start, stop) of samples samples: start = max(startSample, 0);
/// stop = stopSample when 0 < stopSample < samples, else samples.
void uif_sampleWindow(long startSample, long stopSample, long samples, long& start, long& stop);

/// The name with the four characters from the last "." of its final path component
/// overwritten by extension (grid.v -> grid.mat, grid.vista -> grid.matta); a final
/// component without "." gets the extension appended ("../head" -> "../head.mat").
std::string uif_overwriteExtension(const std::string& name, const std::string& extension);

/// The name cut at the last "." of its final path component, then extension appended
/// (lf.mat -> lf.mab); without such a "." the extension is appended.
std::string uif_swapExtension(const std::string& name, const std::string& extension);

/// The folder of a name, up to and including its last "/" or backslash ("" for none).
std::string uif_folderOf(const std::string& name);

/// The name without its folder.
std::string uif_withoutFolder(const std::string& name);

/// True when the file can be read and begins as a Vista data file ("V-data").
bool uif_isVistaFile(const std::string& name);

/// Bytes of a regular file, or -1 when it cannot be examined.
long long uif_fileBytes(const std::string& name);

/// Writes list as a Vista file through a temporary file beside name and a rename, so
/// that a failed write leaves the old file as it was; false, with the reason noted in
/// failure, when it cannot.
bool uif_writeVistaFileSafely(const std::string& name, VAttrList list, UIF_FailureNote& failure);

/// False, with the reason noted in failure, at the first of rows x columns values that a result file
/// would hold as no finite number (after the conversion to single precision when single):
/// "<entry(r, c)> is inf: results must be finite numbers, nothing was written". A result
/// with a NaN or an infinity is refused whole, before any of its files is begun.
bool uif_finiteResult(unsigned rows, unsigned columns, bool single, const std::function<double(unsigned, unsigned)>& value,
                      const std::function<std::string(unsigned, unsigned)>& entry, UIF_FailureNote& failure);

/// Message of a format that the operation cannot read or write.
void uif_formatNotSupported();

/// Why the file cannot be opened for reading ("no such file", "a folder, not a file", the
/// system's reason), or "" when it can.
std::string uif_openFailure(const std::string& name);

#endif
