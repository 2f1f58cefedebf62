// FIL_Fiff_c: reader of FIFF measurement and BEM files (big-endian tagged binary files).
// One reader reads one file once through one of two entry points: getinfosfromdatafile
// (sensors, projector and evoked data of a measurement file) or get_bem (triangulated
// surfaces). It never writes FIFF, prints progress and problems on standard output and
// never throws: every failure is a false result after a message line.
//
// Units and frame: the file holds metres; this interface mixes units. BEM node positions
// and MEG coil origins come back in mm (head frame), EEG electrode positions, coil
// integration points and coil outlines in metres as stored; each result below says which.
#ifndef FILEIO_FIL_FIFF_C_H
#define FILEIO_FIL_FIFF_C_H

#include "toolbox/container/CON_Block_t.h"
#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/container/CON_Vector_t.h"

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

/// Payload of a structured tag; valid until the next read_tag on the same reader.
/// Pointers point into buffers owned by the reader.
struct daten {
    int value = 0;
    int version = 0;
    int* machid = nullptr;
    int* dataintegersigned = nullptr;  ///< old-packed raw 16-bit values, widened
    int machid_len = 0;
    long secs = 0;
    long usecs = 0;
    double* pos = nullptr;  ///< digitiser point, 3 coordinates in metres
    char* str = nullptr;    ///< string payload followed by a line feed and a zero
};

/// One tag header. In the tag directory only kind, type, size and pos are filled.
struct Tag {
    int kind = 0;
    int type = 0;
    long size = 0;
    int next = 0;
    long pos = 0;      ///< file position of the tag header
    int dimx = 0;      ///< two-dimensional matrix: the smaller dimension
    int dimy = 0;      ///< two-dimensional matrix: the larger dimension
    double datavalue = 0.0;
    daten* data = nullptr;  ///< not owned; see daten
};

struct Tree;

/// Link of a node's entry chain: an index into the tag directory.
struct dir_chain {
    bool chain_end = true;
    dir_chain* dir_next = nullptr;
    long dir_index = 0;
};

/// Link of a list of tree nodes (children of a node, or search results).
struct tree_chain {
    bool chain_end = true;
    bool notempty = false;
    tree_chain* dir_next = nullptr;
    Tree* ast = nullptr;
};

/// One block of the file; the root (block 0) stands for the whole file.
struct Tree {
    int block = 0;
    daten* id = nullptr;  ///< root only: the file id
    int parent_id = 0;
    long nent = 0;
    long nchild = 0;
    dir_chain* dir = nullptr;
    tree_chain* children = nullptr;
};

/// One channel as read from a channel-info tag.
struct channels {
    int kind = 0;  ///< 1 MEG, 2 EEG, 301 MEG reference
    int scanno = 0;
    int logno = 0;
    double range = 0.0;
    double cal = 0.0;
    int coil_type = 0;
    double loc[12] = {};  ///< r0, ex, ey, ez in metres
    int coord_frame = 0;
    double coil_trans[16] = {};  ///< 4 x 4 row-major; MEG and reference channels only
    double eeg_loc_x = 0.0, eeg_loc_y = 0.0, eeg_loc_z = 0.0;  ///< metres
    int unit = 0;
    int unit_mul = 0;
    std::string chan_name;  ///< 16 stored bytes up to the first zero
    double posx = 0.0, posy = 0.0, posz = 0.0;  ///< coil origin, head frame, mm
};

struct measurement_info {
    long kind = 0;
    int active = 0;
    std::string desc;
    long nrow = 0, ncol = 0;
    std::string row_names, col_names;
};

struct evoked_dataset {
    std::string str;
    long first = 0, last = 0, samples = 0, channels = 0;
    double* data = nullptr;
};

/// Why the EEG selection of a measurement file leaves a channel out: its name does not
/// begin with "EEG", or it has no position, (0, 0, 0) or a coordinate that is not finite
/// (what mne stores for an electrode it has no position of). A channel that has one
/// coordinate 0, as midline electrodes do, has a position.
enum class FIL_FiffEegOmission { none, name, position };

class FIL_Fiff_c {
public:
    /// Limits on outside input: tags in a directory, block nesting, channels (the
    /// projector is channels x channels: 4096 channels take 128 MiB; real systems have
    /// a few hundred).
    static constexpr long kMaxTags = 1L << 22;
    static constexpr int kMaxDepth = 64;
    static constexpr int kMaxChannels = 4096;

    /// Keeps the pointer (not a copy): the caller keeps the name alive. Touches no file.
    explicit FIL_Fiff_c(const char* name);
    ~FIL_Fiff_c();
    FIL_Fiff_c(const FIL_Fiff_c&) = delete;
    FIL_Fiff_c& operator=(const FIL_Fiff_c&) = delete;

    /// Reads a measurement file. Results are copies owned by the caller: projector (nsel x
    /// nsel), positions (nsel x 3: MEG mm in head frame, EEG metres as stored), normals
    /// (nsel x 3), data (one layer per evoked set, nsel x longest set, calibrated),
    /// integrationPoints (every point of every supported coil of the file, head frame,
    /// metres), pointsPerChannel, weights (rows x 16) and the coil outlines of the
    /// channel triplets (metres, head frame). meg selects MEG channels, else EEG.
    /// False when the file cannot be opened or is malformed (a message says why).
    bool getinfosfromdatafile(CON_Matrix_t<double>& projector, CON_Matrix_t<double>& positions,
                              CON_Matrix_t<double>& normals, CON_Block_t<double>& data,
                              CON_Matrix_t<double>& integrationPoints, bool meg,
                              CON_Vector_t<int>& pointsPerChannel, CON_Matrix_t<double>& weights,
                              bool allMagnetometers, bool allGradiometers,
                              CON_Vector_t<int>& sspGradiometers, CON_Vector_t<int>& sspMagnetometers,
                              CON_Vector_t<int>& badChannels, CON_Matrix_t<int>& outlineEdges,
                              CON_Matrix_t<double>& outlinePoints, CON_Vector_t<int>& outlineChannels);

    /// Reads the BEM surfaces: layer k of nodes holds surface k's nodes (rows x, y, z in
    /// mm), layer k of triangles its triangles (0-based node numbers as doubles); count
    /// receives the number of surfaces. Surface ids 1..count give the layer id - 1; any
    /// other set of ids is layered in order of appearance. False when the file cannot be
    /// opened or is malformed (blocks and count may then be partly filled).
    bool get_bem(CON_Block_t<double>& nodes, CON_Block_t<double>& triangles, long& count);
    /// After get_bem: the surface id of each layer (empty until the ids were read).
    const std::vector<int>& bemSurfaceIds() const { return m_bemSurfaceIds; }

    // Steps of the entry points, public for tests and the fuzz target.
    void Endianess();
    void fiff_open();
    long fiff_getnumberoftags() const { return m_numberoftags; }
    Tag read_tag_info();
    Tag read_tag();
    Tag read_tag_relativ2begin(long pos);
    Tree* make_dir_tree(Tag* dir, long ntags, long start, int level);
    Tag find_tag(Tree* node, long kind);
    tree_chain* dir_tree_find2(Tree* node, int kind);
    Tree* dir_tree_find(Tree* node, int kind);
    long chain_length(tree_chain* chain);
    bool addsubchain(tree_chain* a, tree_chain* b);
    bool addsubtree(Tree* node, Tree* sub);
    Tree* addtreedirnode(Tree* node, long index);
    void deletetree(Tree* node);
    void delall();
    void setupthings();
    void read_meas_info();
    bool read_proj(Tree* node);
    bool readout_bem(Tag* dir, long ntags, CON_Block_t<double>& nodes, CON_Block_t<double>& triangles);
    /// The EEG selection's verdict on one channel: none when it is an electrode.
    static FIL_FiffEegOmission eegOmission(const channels& ch);
    int getNoOfWeights() const { return m_NoOfWeights; }
    int getNoOfSensorLocations() const { return static_cast<int>(m_sen_pos.height()) / 3; }
    int nosensorlocations() const { return getNoOfSensorLocations(); }

    // Primitive readers at the current position, big-endian to host. A short read sets
    // the failure flag and yields zeros.
    int readint();
    int readshort();
    double readfloat();
    std::vector<int> readint_pointer();
    std::vector<int> readshorts(long n);
    std::vector<double> readfloats(int n);
    std::string readchar(int n);
    void readintmatrix(int ncols, int nrows);
    void readfloatmatrix(int ncols, int nrows);

    /// True once any read met malformed or truncated input; the entry points then fail.
    bool failed() const { return m_failed || m_EXIT_now; }

    // Read-only views of the state, for tests.
    const Tag* directory() const { return m_dir.empty() ? nullptr : m_dir.data(); }
    Tree* root() const { return m_baum; }
    const std::vector<channels>& channelTable() const { return m_channels; }
    /// Channel-table indices of the selected channels, in the order of the results' rows.
    const std::vector<int>& selectedChannels() const { return m_selected; }
    const CON_Matrix_t<double>& tmpmatrix() const { return m_tmpmatrix; }
    const CON_Vector_t<double>& tmpvector() const { return m_tmpvector; }
    const CON_Matrix_t<double>& ref2devtrans() const { return m_ref2devtrans; }
    const CON_Block_t<double>& individualdev2headtrans() const { return m_individualdev2headtrans; }
    const CON_Block_t<double>& coilintegrationpoints() const { return m_coilintegrationpoints; }
    const CON_Block_t<double>& evokedData() const { return m_data; }
    const std::vector<evoked_dataset>& datasets() const { return m_datasets; }
    const CON_Matrix_t<double>& ssp() const { return m_ssp; }
    int numberofsspweights() const { return m_numberofsspweights; }
    int numberchannels() const { return m_numberchannels; }
    int coordframe() const { return m_coordframe; }
    bool foundTag() const { return m_found_a_tag; }
    bool foundSomething() const { return somethingfound; }
    /// The message of the first failure, without its line end; empty before any.
    const std::string& failure() const { return m_failure; }

private:
    /// Prints the message and marks the reader failed; returns false for `return fail(..)`.
    bool fail(const char* fmt, ...);
    bool readBytes(void* to, size_t n);
    void seekTo(long pos);
    long tellPos();
    /// The value of an integer tag; a tag of another type fails (message) and gives 0.
    int intOf(const Tag& t);
    /// True when the payload of t has at least bytes bytes; otherwise fails (message).
    bool payloadHolds(const Tag& t, long bytes);

    // Payload readers, one per group of data types, called by read_tag with the file at
    // the payload (start is its file position). A false result refuses the tag where it
    // stands: read_tag then returns without following the tag's next pointer.
    bool readPayload(Tag& t, long start);
    bool readMatrixPayload(Tag& t, long start);  ///< integer and float matrices
    void readIntPayload(Tag& t);
    void readFloatPayload(Tag& t);  ///< one float, or an array into the work vector
    void readStringPayload(Tag& t);
    void readOldPackPayload(Tag& t);      ///< offset, scale and 16-bit values
    void readChannelInfoPayload(Tag& t);  ///< the next row of the channel table
    void readIdPayload(Tag& t);
    void readDigPointPayload(Tag& t);
    void readCoordTransPayload(Tag& t);  ///< device-to-head transformation
    bool readDirectoryPayload(Tag& t);   ///< replaces the tag directory
    /// Reads the tag at directory entry index (in range) into t; false on bad input.
    bool readEntry(long index, Tag& t);
    /// Prints one line for each block that is still open after the last tag of the
    /// directory (a file cut at a tag boundary); reading goes on with what is there.
    void reportOpenBlocks();
    /// Tree search with the one-call signals handled: first node of kind below node, or null.
    Tree* firstBlock(Tree* node, int kind);
    Tree* newNode();
    tree_chain* newTreeLink();
    dir_chain* newDirLink();
    bool buildTree(Tag* dir, long ntags, long start, int level, Tree*& node);
    /// Kind of directory entry index; -1 outside the directory.
    int kindAt(long index) const;

    // Steps of read_meas_info, each reading its own blocks and tags. A false result: the
    // reading failed (message) and stops.
    bool readInfoTags();  ///< channel count and table, sampling, filters; sets m_numberchannels
    bool readChannelCount(long index, long& nchan);
    bool readValueEntry(long index, double& value);  ///< value of the tag at entry index
    bool readCoilFrames();  ///< per-channel tables, then the coils placed in the head frame
    bool readHeadPositionResult(bool& found);
    void placeCoils();
    void placeCoil(long channel, long& row);  ///< row: next row of m_integrationPoints
    bool listDigitiserPoints();
    bool readProjectionItem(Tree* item, int& kind, int& copied);
    /// Channel of each of the ncol values of a projection vector, by name or by position.
    bool projectionColumns(const std::string& names, int ncol, std::vector<int>& column);
    void readEvokedSets();
    /// Running state of readEvokedSets: the sample range (a set that states none keeps the
    /// one before it) and the values asked for by the sets so far.
    struct EvokedProgress {
        long first = 0, last = 0, totalValues = 0;
    };
    /// What the aspect of a set says: averages, aspect kind, epoch tags.
    struct EvokedAspect {
        int nave = 0, kind = 0;
        long epochs = 0;
    };
    /// The evoked blocks of the measurement and the first aspect of each; false when none.
    bool findEvokedBlocks(std::vector<Tree*>& evoked);
    /// Set s of evoked block `block` into D (channels x samples, calibrated).
    bool readEvokedSet(int s, Tree* block, EvokedProgress& progress, CON_Matrix_t<double>& D);
    bool readSetRange(Tree* block, evoked_dataset& set, EvokedProgress& progress);
    bool readAspect(Tree* aspect, evoked_dataset& set, EvokedAspect& read);
    /// The epoch tags of aspect into the rows of D, already shaped channels x samples.
    bool readEpochs(Tree* aspect, long epochTags, CON_Matrix_t<double>& D);
    void buildProjector();
    void selectChannels();

    // Steps of getinfosfromdatafile. readMeasurementFile opens the file and reads it
    // (false: not opened or malformed); the triplet steps give the coil model of the
    // selected channels, read as triplets of gradiometer, gradiometer, magnetometer.
    bool readMeasurementFile(bool meg);
    void tripletPointsPerChannel(CON_Vector_t<int>& pointsPerChannel);
    void tripletWeights(CON_Matrix_t<double>& weights);  ///< rows x 16
    /// 32 outline points per triplet (metres, head frame), their edges and channels.
    void tripletOutlines(CON_Matrix_t<int>& outlineEdges, CON_Matrix_t<double>& outlinePoints,
                         CON_Vector_t<int>& outlineChannels);

    /// The surfaces of a BEM file as the passes of readout_bem find them; index i is the
    /// i-th surface-id tag of the directory, except for the per-layer vectors.
    struct BemSurfaces {
        std::vector<int> ids;
        std::vector<int> layerOf;          ///< result layer of surface i
        std::vector<long> nnode, ntri;     ///< stated counts per layer; 0 when not stated
        std::vector<double> sigma;         ///< conductivity per layer (S/m); read, not handed out
        std::vector<char> hasNodes, hasTriangles;  ///< per layer
    };
    // Passes of readout_bem over the whole directory. A false result: the reading failed
    // (message) and stops.
    bool readBemSurfaceIds(Tag* dir, long ntags, BemSurfaces& bem);
    bool readBemSurfaceSizes(Tag* dir, long ntags, BemSurfaces& bem);
    bool readBemSurfaceData(Tag* dir, long ntags, BemSurfaces& bem, CON_Block_t<double>& nodes,
                            CON_Block_t<double>& triangles);
    bool checkBemTriangles(const BemSurfaces& bem, const CON_Block_t<double>& nodes,
                           const CON_Block_t<double>& triangles);

    FILE* f = nullptr;
    const char* m_name;
    char* m_tmpstr = nullptr;
    bool m_isLittleEndian = false;
    int m_coordframe = 5;
    long* m_numberofboundaries = nullptr;
    std::vector<int> m_bemSurfaceIds;
    long m_numberoftags = 0;
    CON_Matrix_t<double> m_tmpmatrix;
    CON_Matrix_t<double> m_ssp;
    CON_Matrix_t<double> m_ref2devtrans;
    CON_Matrix_t<double> m_integrationPoints;
    CON_Matrix_t<double> m_sspprojector;
    CON_Block_t<double> m_data;
    CON_Block_t<double> m_individualdev2headtrans;
    CON_Block_t<double> m_coilintegrationpoints;
    CON_Vector_t<double> m_tmpvector;
    CON_Vector_t<double> m_calibrationvector;
    int m_numberchannels = 0;
    int m_numberofsspweights = 0;
    long m_counter = 0;
    std::vector<Tag> m_dir;
    Tree* m_baum = nullptr;
    Tree* m_meas = nullptr;
    Tree* m_measinfo = nullptr;
    Tree* m_isotrak = nullptr;
    Tree* m_badchannels = nullptr;
    Tree* m_processed_data = nullptr;
    std::vector<Tree> m_evokeddataset;
    tree_chain* m_evokeddata_chain = nullptr;
    bool m_dontsetnodebecauseitsempty = false;
    std::vector<channels> m_channels;
    long m_channel_count = 0;
    bool m_found_a_tag = false;
    std::vector<measurement_info> m_measurementinfo;
    std::vector<int> m_setnaspects;
    int m_numberdatasets = 0;
    std::vector<evoked_dataset> m_datasets;
    bool somethingfound = false;
    bool no_ssp = false;
    bool m_giveback_eeg = false;
    CON_Matrix_t<double> m_sen_pos;
    CON_Matrix_t<double> m_sen_normals;
    int m_NoOfWeights = 16;
    CON_Block_t<double> newdata;
    bool m_EXIT_now = false;
    bool all_mag_ssps = false, all_grd_ssps = false, m_allmagnetometers = false, m_allgradiometers = false;
    CON_Vector_t<int> m_numbersspgrad, m_numbersspmag, m_badChannels;
    bool m_x64_system = false;

    // Reader state beyond the format's own records.
    bool m_failed = false;
    std::string m_failure;
    bool m_lastTagOk = true;  ///< the last read_tag read a complete, well-formed tag
    long m_filesize = 0;
    double m_sfreq = -1.0;
    std::vector<int> m_selected;  ///< file indices of the selected channels, in order
    // Storage of the tree, its links and the payload of the last tag; addresses are stable.
    std::deque<Tree> m_treenodes;
    std::deque<tree_chain> m_treelinks;
    std::deque<dir_chain> m_dirlinks;
    std::deque<daten> m_ids;
    daten m_tagdata;
    std::vector<int> m_tag_ints;
    std::vector<double> m_tag_doubles;
    std::string m_tag_str;
};

#endif
