// One reading of a parameter file: the open file, its name, and the value reads that
// report configuration errors. Each section of the file has one member that reads it.
#ifndef UIF_SETTINGS_UIF_PARAMETERFILEREADER_H
#define UIF_SETTINGS_UIF_PARAMETERFILEREADER_H

#include "application/uif/settings/FileFormatSettings_c.h"
#include "application/uif/settings/InverseParameters_c.h"
#include "application/uif/settings/ReferenceDataSettings_c.h"
#include "application/uif/settings/UIF_ParameterValues.h"

#include <cstdint>
#include <initializer_list>
#include <string>

/// One key and the setting it fills: an integer, a real (single precision) or a word.
struct UIF_KeyTarget {
    UIF_KeyTarget(const char* name, int& value) : key(name), integer(&value) {}
    UIF_KeyTarget(const char* name, double& value) : key(name), real(&value) {}
    UIF_KeyTarget(const char* name, std::string& value) : key(name), word(&value) {}
    const char* key;
    int* integer = nullptr;
    double* real = nullptr;
    std::string* word = nullptr;
};

class UIF_ParameterFileReader_c {
public:
    explicit UIF_ParameterFileReader_c(const std::string& name);
    bool open();

    bool hasSection(const char* header) { return m_file.SearchItem(header); }
    bool readInt(const std::string& key, int& value) { return uif_readInt(m_file, key, value); }
    /// Single precision, widened to the double setting.
    bool readReal(const std::string& key, double& value) { return uif_readSingle(m_file, key, value); }
    /// A word longer than the file's line pieces is a configuration error.
    bool readWord(const std::string& key, std::string& value);
    /// Sets the section's flag and prints its notice.
    void enterSection(bool& flag, const char* notice);
    /// Reads the keys in order; each setting keeps its value when its key is not read.
    void readValues(std::initializer_list<UIF_KeyTarget> targets);
    /// count values of the list key into working (resized to count when it has another
    /// length, else read over its values); true when every value was read. A count
    /// beyond what the file (or the binary file) can hold is a configuration error.
    bool readIntList(const std::string& key, long count, CON_Vector_t<int>& working);
    bool readRealList(const std::string& key, long count, CON_Vector_t<float>& working);

    /// "\aError:", "Parameter file: <name>", mark + text on standard error; then stop
    /// the run with status 1.
    [[noreturn]] void configurationError(const std::string& text, const char* mark = "\a");

    void readFIF(ReferenceDataSettings_c& refData);
    void readReferenceData(ReferenceDataSettings_c& refData);
    void readSphereSimulator(spheres_c& spheres);
    void readEEGBEMSimulator(eegbem_c& bem);
    void readOptimizer(optimizer_c& optimizer);
    void readInitialGuess(initialguess_c& guess);
    void readRegularizationTSVD(tsvd_c& tsvd);
    void readSTR(str_c& str);
    void readRegularizationTikhonov(tikhonov_c& tikhonov);
    void readMUSIC(music_c& music);
    void readCov(INV_DataCovParams_c& cov, const ReferenceDataSettings_c& refData);
    void readSAM(INV_SamParams_c& sam);
    void readSearchVolume(searchvolume_c& volume);
    void readVorlixSimulator(VorlixSim_c& sim);
    void readVorlixGridGenerator(VorlixGrid_c& grid);
    void readVorlixInverseGeneral(VorlixInverseGeneral_c& general);
    void readVorlixAnnealing(VorlixAnnealing_c& annealing);
    void readConductivityEstimation(VorlixCondEstimate_c& estimate);
    void readVorlixRegularization(VorlixRegularization_c& regularization);
    void readVorlixTSVD(VorlixTSVD_c& tsvd);
    void readFileFormats(FileFormatSettings_c& formats);

private:
    template <class T> bool readList(const std::string& key, long count, CON_Vector_t<T>& working);

    std::string m_name;
    FIL_IOEngine_c m_file;
    uint64_t m_fileBytes = 0;
};

/// A real list widened into a double setting of the same length.
void uif_widen(const CON_Vector_t<float>& values, CON_Vector_t<double>& target);

#endif
