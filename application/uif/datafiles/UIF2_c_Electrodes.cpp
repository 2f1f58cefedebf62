// EEG electrode files: the Ezu electrode file, the Vista electrode graph and the EEG
// channels of a FIFF measurement file, read into an electrode set in metres.
#include "application/uif/datafiles/UIF2_c.h"

#include "application/uif/datafiles/UIF_DataFileSupport.h"
#include "application/uif/datafiles/UIF_Warnings.h"
#include "toolbox/utilities/Error.h"
#include "toolbox/fileio/FIL_Fiff_c.h"
#include "toolbox/fileio/FIL_FiffConstants.h"
#include "toolbox/fileio/FIL_IOEngine_c.h"
#include "toolbox/framework/anEEGSensorConfiguration_c.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <array>
#include <set>
#include <vector>

namespace {

// Reads EEG electrodes from an Ezu, Vista or FIFF file into a sensor configuration.
// uif2_read_SensorConfiguration picks the reader by file type; each reader gathers Electrode
// records in a local list and hands it to appendElectrodes, which checks the labels and adds the
// electrodes. The readers report the sensor type to the caller after that step, so a file refused
// by then leaves both the electrodes and the caller's type as they were. The readers put the
// reason for a refusal into the failure note they are given.
struct Electrode {
    std::string label;
    // Position in metres: the readers apply their scale before they fill this in.
    double x, y, z;
};

/// Appends the electrodes; refuses (false, nothing appended) a set whose labels repeat,
/// since data rows are matched to electrodes by label.
bool appendElectrodes(const std::vector<Electrode>& electrodes, anEEGSensorConfiguration_c& sensors,
                      UIF_FailureNote& failure)
{
    // Seeded with the labels already in the configuration, so a new electrode may repeat neither
    // one of its own list nor one that was there before.
    std::set<std::string> seen;
    for (int e = 0; e < sensors.getNumberEEGElectrodes(); ++e) seen.insert(sensors.getElectrodeLabel(e));
    for (const Electrode& e : electrodes)
        if (!seen.insert(e.label).second) {
            std::printf("ERROR: electrode label %s occurs more than once\n", e.label.c_str());
            return failure.note("the electrode label " + e.label + " occurs more than once");
        }
    // A second pass, begun once every label has passed: adding electrodes inside the checking loop
    // would leave half a set behind when a later label repeats.
    for (const Electrode& e : electrodes) {
        CON_Vector_t<double> position(3, 0.0);
        position[0] = e.x;
        position[1] = e.y;
        position[2] = e.z;
        sensors.addEEGElectrode(e.label, position);
    }
    return true;
}

/// Scale of a "UnitPosition" key: 1 for "m", 0.001 for "mm" (with their console lines);
/// the scale stays as it was for any other value or no key.
void readPositionUnit(FIL_IOEngine_c& file, const char* key, double& scale)
{
    // Zero-filled and one longer than the longest text item, so the text stays terminated.
    char unit[FIL_maxTextItem + 1] = {};
    if (!file.ReadItem(key, unit, String)) return;
    const std::string word = unit;
    // Leaves before the scale is touched, which lets a caller try several keys in turn without
    // losing what an earlier one found.
    if (word != "m" && word != "mm") return;
    scale = word == "m" ? 1.0 : 0.001;
    std::printf("Unit position: %s\n", unit);
    std::printf("Scaling Factor for DV: %f\n", scale);
}

// Reads the count, the positions, the unit and the labels in that order; the count sizes both
// tables. Missing positions or labels are tolerated within limits, while a negative count, an
// implausible count or a repeated label refuses the file.
bool readEzu(const std::string& name, anEEGSensorConfiguration_c& sensors, sensortype_e& type, UIF_FailureNote& failure)
{
    FIL_IOEngine_c file(name);
    if (!file.openToRead()) return failure.note(file.failure());
    int count = 0;
    file.ReadItem("NumberPositions=", &count, Int);
    if (count < 0) {
        std::printf("ERROR: negative number of electrodes %d\n", count);
        return failure.note("a negative number of electrodes (NumberPositions= " + std::to_string(count) + ")");
    }
    std::printf("Number of Channels: %d\n", count);
    CON_Matrix_t<float> positions;
    // A table of the wrong size is handled like a failed read: the indexing further down relies on
    // exactly count rows and 3 columns.
    if (!file.ReadItem("Positions", positions, count, 3, Float) || positions.height() != static_cast<unsigned>(count) ||
        positions.length() != 3) {
        // Electrodes without their positions keep the origin, but every one of them still
        // takes a byte of the file at the least: a count beyond that is no electrode set,
        // and the storage for it is not taken.
        const long long bytes = uif_fileBytes(name);
        if (count > bytes) {
            std::printf("ERROR: %d electrodes but no positions for them\n", count);
            return failure.note("NumberPositions= " + std::to_string(count) + " is more electrodes than the " +
                                std::to_string(bytes) + " bytes of the file can describe (" + file.failure() + ")");
        }
        // Keeps the rows that were read before the table is allocated at full size. With 5
        // electrodes and 3 rows read, rows 0 to 2 are copied back and the last two electrodes stay
        // without a position of their own.
        CON_Matrix_t<float> partial = positions;
        positions.allocate(count, 3);
        for (unsigned r = 0; r < partial.height() && r < positions.height(); ++r)
            for (unsigned c = 0; c < partial.length() && c < 3; ++c)
                positions[static_cast<int>(r)][static_cast<int>(c)] = partial[static_cast<int>(r)][static_cast<int>(c)];
    }
    // Without a unit key the numbers are taken as metres. With "mm" a coordinate of 85 becomes
    // 0.085.
    double scale = 1.0;
    readPositionUnit(file, "UnitPosition", scale);
    // The key is tried in both spellings; where both give a known unit, this second one decides.
    readPositionUnit(file, "UnitPosition=", scale);

    CON_Matrix_t<char> labels;
    const bool labelled = file.ReadItem("Labels", labels, count, 20, String);
    if (!labelled) std::printf("WARNING: No Labels found in electrode file. Use dummy labels.\n");
    std::vector<Electrode> electrodes;
    for (int j = 0; j < count; ++j) {
        // A label is at most the first 8 characters of its row, and strnlen also stops there when
        // the row has no terminator. Labels that differ only after the eighth character therefore
        // count as repeated. Without a label table the electrodes are called "1", "2" and so on.
        const std::string label = labelled ? std::string(labels.rowdata(j), strnlen(labels.rowdata(j), 8))
                                           : std::to_string(j + 1);
        std::printf("%s ", label.c_str());
        electrodes.push_back({label, scale * static_cast<double>(positions[j][0]),
                              scale * static_cast<double>(positions[j][1]), scale * static_cast<double>(positions[j][2])});
    }
    std::printf("\n");
    if (!appendElectrodes(electrodes, sensors, failure)) return false;
    sensors.setSensorType(sensortype_EEG);
    type = sensortype_EEG;
    return true;
}

/// Field f of a graph node, whatever the graph's numeric representation.
double nodeField(VGraph graph, VNode node, int f)
{
    // The fields of a node lie one after the other in the graph's own number type, so field 2 of a
    // graph of 8-byte doubles starts at byte 16. The values are copied out with memcpy, which
    // needs no alignment of the data.
    const char* data = node->data + static_cast<size_t>(f) * VRepnSize(graph->node_repn);
    switch (graph->node_repn) {
    case VFloatRepn: { VFloat v; std::memcpy(&v, data, sizeof v); return v; }
    case VDoubleRepn: { VDouble v; std::memcpy(&v, data, sizeof v); return v; }
    case VLongRepn: { VLong v; std::memcpy(&v, data, sizeof v); return v; }
    case VShortRepn: { VShort v; std::memcpy(&v, data, sizeof v); return v; }
    case VSByteRepn: return static_cast<VSByte>(*data);
    default: return static_cast<VUByte>(*data);
    }
}

// Matches the nodes of the graph with its channel attributes by position: the l-th node walked
// belongs to the l-th channel name. It takes the whole layer, not just the failure note, because
// the patient attributes of the graph are passed on to it.
bool readVista(const std::string& name, anEEGSensorConfiguration_c& sensors, sensortype_e& type, UIF2_c& layer)
{
    UIF_FailureNote& failure = layer.failure();
    UIF_VistaFile file(name);
    if (!uif_vistaFileOpened(file, name, failure)) return false;
    VGraph graph = static_cast<VGraph>(file.last(VGraphRepn));
    if (!graph) {
        std::printf("ERROR: no electrode graph in %s\n", name.c_str());
        return failure.note("the Vista file holds no electrode graph");
    }
    // Fields 1 to 3 are read as x, y and z and field 0 is passed over, so a node with fewer than
    // four fields would be read past its end.
    if (graph->nfields < 4) {
        std::printf("ERROR: electrode nodes need four fields\n");
        return failure.note("the electrode nodes have fewer than four fields");
    }
    uif_readPatientAttributes(graph->attributes, layer);
    const int count = graph->nnodes;
    std::printf("Number of Channels: %d\n", count);
    std::vector<std::array<double, 3>> table;
    for (VNode node = VGraphFirstNode(graph); node; node = VGraphNextNode(graph))
        table.push_back({nodeField(graph, node, 1), nodeField(graph, node, 2), nodeField(graph, node, 3)});

    std::vector<Electrode> electrodes;
    // Starts from the caller's type, which therefore stays when no descriptor names EEG or MEG.
    // Otherwise the last channel that names one decides.
    sensortype_e found = type;
    // Bounded by the node count and by the nodes really walked, so the table is not read past its
    // end if the two differ.
    for (int l = 0; l < count && l < static_cast<int>(table.size()); ++l) {
        std::string descriptor;
        // A channel without a descriptor or label is skipped but still uses up its index, which
        // keeps the later channels paired with their own nodes.
        if (!uif_textAttribute(graph->attributes, uif_channelAttributeName(l), descriptor)) continue;
        const std::string label = uif_descriptorLabel(descriptor);
        if (label.empty()) continue;
        // The kind is looked for in the first 63 characters of the descriptor only.
        const std::string text = descriptor.substr(0, 63);
        if (text.find("EEG") != std::string::npos) {
            found = sensortype_EEG;
            const auto& p = table[static_cast<size_t>(l)];
            // The factor 0.001 turns the graph's coordinates into metres: 92.5 becomes 0.0925.
            electrodes.push_back({label, 0.001 * p[0], 0.001 * p[1], 0.001 * p[2]});
            std::printf("EEG-Sensor: %s %f %f %f\n", label.c_str(), 0.001 * p[0], 0.001 * p[1], 0.001 * p[2]);
        }
        if (text.find("MEG") != std::string::npos) {
            std::printf("MEG-Sensor: %s\n", label.c_str());
            found = sensortype_MEG;
        }
    }
    if (!appendElectrodes(electrodes, sensors, failure)) return false;
    type = found;
    return true;
}

/// The EEG channels of a FIFF file, by their kind, and those of them that the reader's
/// EEG selection leaves out, by the reason.
struct FiffEegChannels {
    // Every EEG channel is in the first list; one that is left out is also in exactly one of the
    // other two, by its reason.
    std::vector<std::string> all, byName, byPosition;
};

FiffEegChannels fiffEegChannels(const FIL_Fiff_c& reader)
{
    FiffEegChannels eeg;
    for (const channels& c : reader.channelTable()) {
        if (c.kind != FIL_FiffConstants::FIFFV_EEG_CH) continue;
        eeg.all.push_back(c.chan_name);
        // Asks the FIFF reader's own rule for the reason, so these lists follow the selection the
        // reader makes.
        switch (FIL_Fiff_c::eegOmission(c)) {
        case FIL_FiffEegOmission::name: eeg.byName.push_back(c.chan_name); break;
        case FIL_FiffEegOmission::position: eeg.byPosition.push_back(c.chan_name); break;
        case FIL_FiffEegOmission::none: break;
        }
    }
    return eeg;
}

/// The reason for an evoked file none of whose channels the FIFF reader takes as an
/// electrode: the EEG channels the file holds.
bool refuseUnselectedChannels(const FiffEegChannels& eeg, const std::string& name, UIF_FailureNote& failure)
{
    std::printf("ERROR: no EEG channel of %s is read as an electrode\n", name.c_str());
    // A file without EEG channels gets its own reason, so that the user does not go looking for
    // wrong names or positions.
    if (eeg.all.empty()) return failure.note("the file holds no EEG channel");
    return failure.note("none of its " + std::to_string(eeg.all.size()) + " EEG channels (" +
                        uif_firstNames(eeg.all, 3) +
                        ") is read as an electrode: electrodes are the channels whose name begins with 'EEG' (as in "
                        "'EEG 001') and whose position is finite and not (0, 0, 0)");
}

/// Tells the EEG channels that are not read as electrodes while others are, each group
/// with its reason: a fit on fewer electrodes than the file holds must not go unseen.
void warnUnselectedChannels(const FiffEegChannels& eeg, const std::string& name)
{
    // No channel is in both lists, so the sum counts each omitted channel once.
    const size_t count = eeg.byName.size() + eeg.byPosition.size();
    if (count == 0) return;
    std::string groups;
    const auto add = [&](const std::vector<std::string>& names, const char* one, const char* many) {
        if (names.empty()) return;
        if (!groups.empty()) groups += "; ";
        // Lists all names of the group, whereas the refusal above shortens its list to the first
        // 3.
        groups += uif_firstNames(names, names.size()) + " (" + (names.size() == 1 ? one : many) + ")";
    };
    add(eeg.byName, "its name does not begin with 'EEG'", "their names do not begin with 'EEG'");
    add(eeg.byPosition, "its position is (0, 0, 0) or not finite", "their positions are (0, 0, 0) or not finite");
    uif_warn(name + ": " + std::to_string(count) + (count == 1 ? " EEG channel is" : " EEG channels are") +
             " not read as electrodes: " + groups);
}

bool readFiff(const std::string& name, anEEGSensorConfiguration_c& sensors, sensortype_e& type,
              UIF_FailureNote& failure)
{
    // One call of the reader fills all the tables below; of these, just the positions and the
    // number of data layers are used here.
    FIL_Fiff_c reader(name.c_str());
    CON_Matrix_t<double> projector, positions, normals, points, weights, outlinePoints;
    CON_Block_t<double> data;
    CON_Vector_t<int> perChannel, sspGrad, sspMag, bad, outlineChannels;
    CON_Matrix_t<int> outlineEdges;
    const bool ok = reader.getinfosfromdatafile(projector, positions, normals, data, points, false, perChannel, weights,
                                                true, true, sspGrad, sspMag, bad, outlineEdges, outlinePoints,
                                                outlineChannels);
    if (!ok) return failure.note(reader.failure());
    // The positions come with an evoked data set; without one there is nothing to read.
    if (reader.evokedData().getLayers() == 0) {
        std::printf("ERROR: no evoked data set in %s\n", name.c_str());
        return failure.note("the file holds no evoked data set: electrodes are read from an evoked file (mne's "
                            "-ave.fif), not from a raw, epochs or BEM file");
    }
    const FiffEegChannels eeg = fiffEegChannels(reader);
    // An evoked set is present at this point, so empty data means that no channel was selected,
    // and the reason is built from the file's channel table.
    if (data.getLayers() == 0) return refuseUnselectedChannels(eeg, name, failure);
    warnUnselectedChannels(eeg, name);
    std::vector<Electrode> electrodes;
    for (unsigned r = 0; r < positions.height(); ++r) {
        char label[16];
        // Labels come from the row number, not from the channel names in the file: row 0 is EEG00,
        // row 7 is EEG07 and row 120 is EEG120. Rows are distinct, so a clash can arise only with
        // electrodes already in the configuration.
        std::snprintf(label, sizeof label, "EEG%02u", r);
        const int i = static_cast<int>(r);
        // The positions go in unscaled, as FIFF files hold them in metres.
        electrodes.push_back({label, positions[i][0], positions[i][1], positions[i][2]});
    }
    if (!appendElectrodes(electrodes, sensors, failure)) return false;
    sensors.setSensorType(sensortype_EEG);
    type = sensortype_EEG;
    return true;
}

}  // namespace

bool UIF2_c::uif2_read_SensorConfiguration(std::string inSensorConfigurationFileName,
                                           anEEGSensorConfiguration_c& inSensorConfiguration,
                                           sensortype_e& inSensorType, ElectrodeFileType_e FileType)
{
    std::cout << std::endl << "Read EEG sensors: " << inSensorConfigurationFileName << std::endl;
    switch (FileType) {
    case EzuElec: return readEzu(inSensorConfigurationFileName, inSensorConfiguration, inSensorType, failure());
    // Passes the layer itself, since this reader also hands patient attributes to it.
    case VistaElec: return readVista(inSensorConfigurationFileName, inSensorConfiguration, inSensorType, *this);
    case FIFElec: return readFiff(inSensorConfigurationFileName, inSensorConfiguration, inSensorType, failure());
    default: uif_formatNotSupported(); return false;
    }
}
