// FIFF evoked data: the evoked sets of a measurement with their aspects and epochs,
// calibrated per channel, and the reduction of the channel-wise results (data,
// projector, positions, normals) to the MEG or the EEG channels.
#include "toolbox/fileio/FIL_Fiff_c.h"

#include "toolbox/fileio/FIL_FiffConstants.h"

#include <algorithm>
#include <cstring>

using namespace FIL_FiffConstants;

namespace {

/// Visits the entries of a node in chain order; stops when visit returns false.
template <class Visit>
bool forEntries(Tree* node, Visit visit)
{
    dir_chain* link = node ? node->dir : nullptr;
    for (long i = 0; node && i < node->nent && link; ++i, link = link->dir_next) {
        if (!visit(link->dir_index)) return false;
        if (link->chain_end) break;
    }
    return true;
}

}  // namespace

void FIL_Fiff_c::readEvokedSets()
{
    // 1. The evoked blocks of the measurement.
    somethingfound = false;
    m_dontsetnodebecauseitsempty = false;
    m_evokeddata_chain = dir_tree_find2(m_meas, FIFFB_EVOKED);
    m_dontsetnodebecauseitsempty = false;
    if (!somethingfound || !m_evokeddata_chain) {
        m_evokeddata_chain = nullptr;
        return;
    }
    std::vector<Tree*> evoked;
    for (tree_chain* l = m_evokeddata_chain; l; l = l->chain_end ? nullptr : l->dir_next) evoked.push_back(l->ast);
    m_processed_data = evoked[0];
    std::printf("found evoked data. \n");
    const int N = static_cast<int>(evoked.size());
    m_evokeddataset.assign(static_cast<size_t>(N), Tree());
    m_setnaspects.assign(static_cast<size_t>(N), 0);
    m_datasets.assign(static_cast<size_t>(N), evoked_dataset());

    // 2. The first aspect of each set. Set s always belongs to evoked block s, so a block
    // without aspects is skipped without holding the following sets back.
    for (int s = 0; s < N; ++s) {
        somethingfound = false;
        m_dontsetnodebecauseitsempty = false;
        tree_chain* aspects = dir_tree_find2(evoked[s], FIFFB_ASPECT);
        m_dontsetnodebecauseitsempty = false;
        if (somethingfound && aspects) {
            m_evokeddataset[s] = *aspects->ast;
            m_setnaspects[s] = static_cast<int>(chain_length(aspects) + 1);
        }
    }

    // 3. Calibration.
    const int n = m_numberchannels;
    m_calibrationvector.allocate_or_clear(n);
    for (int c = 0; c < n; ++c) m_calibrationvector[c] = m_channels[c].cal;

    // 4. The sets.
    std::vector<CON_Matrix_t<double>> sets;
    long first = 0, last = 0;
    // Sample counts come from the file's first and last sample numbers, not from stored
    // values; the sets together may not ask for more values than the file has bytes.
    long totalValues = 0;
    const auto kindAt = [&](long index) {
        return index >= 0 && index < static_cast<long>(m_dir.size()) ? m_dir[index].kind : -1;
    };
    for (int s = 0; s < N; ++s) {
        m_processed_data = evoked[s];
        if (m_setnaspects[s] == 0) {
            std::printf("evoked set %d has no aspect and is skipped \n", s);
            continue;
        }
        Tree* A = &m_evokeddataset[s];
        evoked_dataset& set = m_datasets[s];
        // 4.1 Sample range and label of the set.
        bool ok = forEntries(evoked[s], [&](long index) {
            Tag t;
            const int kind = kindAt(index);
            if (kind != FIFF_FIRST_SAMPLE && kind != FIFF_LAST_SAMPLE && kind != FIFF_COMMENT) return true;
            if (!readEntry(index, t)) return false;
            if (kind == FIFF_FIRST_SAMPLE) first = intOf(t);
            else if (kind == FIFF_LAST_SAMPLE) last = intOf(t);
            else if (t.type == FIFFT_STRING) set.str = m_tag_str;
            return !m_failed;
        });
        if (!ok) return;
        set.first = first;
        set.last = last;
        set.samples = last + 1 - first;
        // 4.2 The aspect.
        int nave = 0, aspectKind = 0;
        long nepochs = 0;
        ok = forEntries(A, [&](long index) {
            Tag t;
            const int kind = kindAt(index);
            if (kind == FIFF_EPOCH) ++nepochs;
            if (kind != FIFF_NAVE && kind != FIFF_COMMENT && kind != FIFF_ASPECT_KIND) return true;
            if (!readEntry(index, t)) return false;
            if (kind == FIFF_NAVE) nave = intOf(t);
            else if (kind == FIFF_ASPECT_KIND) aspectKind = intOf(t);
            else if (t.type == FIFFT_STRING) set.str = m_tag_str;
            return !m_failed;
        });
        if (!ok) return;
        if (nepochs == 0) {
            fail("evoked set %d holds no epochs \n", s);
            return;
        }
        const long samples = set.samples;
        // Every stored value takes at least a byte of the file, which bounds the set matrix.
        totalValues += samples * std::max(n, 1);
        if (samples < 1 || totalValues > m_filesize) {
            fail("evoked set %d has %ld samples (first %ld, last %ld) \n", s, samples, first, last);
            return;
        }
        // 4.3 One epoch tag holds all channels.
        std::printf("data matrix will be allocated for %ld Bytes \n", samples * 8 * nepochs);
        const long epochTags = nepochs;
        // Without channels a single epoch tag has no row to go to: it is refused below.
        if (nepochs == 1 && n > 0) nepochs = n;
        if (nepochs != n) {
            fail("evoked set %d holds %ld epochs for %d channels \n", s, nepochs, n);
            return;
        }
        // 4.5 The set matrix, one row per channel.
        CON_Matrix_t<double> D;
        D.allocate_or_clear(nepochs, samples);
        long k = 0;
        ok = forEntries(A, [&](long index) {
            if (kindAt(index) != FIFF_EPOCH) return true;
            Tag t;
            if (!readEntry(index, t)) return false;
            const int elem = t.type & FIFFT_ELEMENT_MASK;
            if ((t.type & FIFFT_MATRIX_MASK) && (elem == FIFFT_FLOAT || elem == FIFFT_INT)) {
                // A matrix epoch: all channels at once, or one channel as a single row.
                const long rows = m_tmpmatrix.height(), cols = m_tmpmatrix.length();
                if (epochTags == 1 && rows == nepochs && cols == samples) {
                    for (long r = 0; r < rows; ++r)
                        std::memcpy(D.rowdata(static_cast<int>(r)), m_tmpmatrix.rowdata(static_cast<int>(r)),
                                    sizeof(double) * static_cast<size_t>(samples));
                } else if (rows == 1 && cols == samples) {
                    std::memcpy(D.rowdata(static_cast<int>(k)), m_tmpmatrix.rowdata(0),
                                sizeof(double) * static_cast<size_t>(samples));
                } else {
                    return fail("epoch %ld is a %ld x %ld matrix; expected %ld x %ld \n", k, rows, cols,
                                epochTags == 1 ? nepochs : 1L, samples);
                }
            } else if (t.type == FIFFT_OLD_PACK || (t.type == FIFFT_FLOAT && t.size >= 8)) {
                if (static_cast<long>(m_tmpvector.length()) == samples)
                    std::memcpy(D.rowdata(static_cast<int>(k)), m_tmpvector.getdata(),
                                sizeof(double) * static_cast<size_t>(samples));
                else
                    std::printf("epoch %ld holds %u values for %ld samples; its row stays zero \n", k,
                                m_tmpvector.length(), samples);
            } else {
                return fail("epoch %ld has the unexpected type %d \n", k, t.type);
            }
            ++k;
            return true;
        });
        if (!ok) return;
        // 4.6 Report.
        ++m_numberdatasets;
        if (aspectKind == FIFFV_ASPECT_AVERAGE) std::printf("Found the data of interest:\n");
        std::printf("%10.2f ... %10.2f ms Label=%s", first * 1000.0 / m_sfreq, last * 1000.0 / m_sfreq,
                    set.str.c_str());
        std::printf("nave = %d aspect type = %d\n", nave, aspectKind);
        // 4.7 Calibration, one factor per channel row.
        for (long r = 0; r < nepochs; ++r) {
            double* row = D.rowdata(static_cast<int>(r));
            for (long c = 0; c < samples; ++c) row[c] *= m_calibrationvector[static_cast<int>(r)];
        }
        sets.push_back(std::move(D));
    }
    // 4.4/4.8 One layer per set read, each with its own sample count.
    m_data.clear();
    if (!sets.empty()) {
        m_data.allocate(static_cast<int>(sets.size()), static_cast<int>(sets[0].height()),
                        static_cast<int>(sets[0].length()));
        for (size_t s = 0; s < sets.size(); ++s) m_data[static_cast<int>(s)] = sets[s];
    }
}

void FIL_Fiff_c::selectChannels()
{
    // 1. The channels of the chosen modality, in file order.
    const int n = m_numberchannels;
    m_selected.clear();
    for (int c = 0; c < n; ++c) {
        const channels& ch = m_channels[c];
        const std::string prefix = ch.chan_name.substr(0, 3);
        if (m_giveback_eeg) {
            if (prefix == "EEG" && ch.eeg_loc_x != 0.0 && ch.eeg_loc_y != 0.0 && ch.eeg_loc_z != 0.0)
                m_selected.push_back(c);
        } else if (prefix == "MEG") {
            m_selected.push_back(c);
        }
    }
    const int nsel = static_cast<int>(m_selected.size());

    CON_Matrix_t<double> projector, normals;
    projector.allocate_or_clear(nsel, nsel);
    for (int i = 0; i < nsel; ++i)
        for (int j = 0; j < nsel; ++j) projector[i][j] = m_sspprojector[m_selected[i]][m_selected[j]];
    m_sspprojector = projector;
    if (m_sen_normals.height() == static_cast<unsigned>(n)) {
        normals.allocate_or_clear(nsel, 3);
        for (int i = 0; i < nsel; ++i)
            for (int c = 0; c < 3; ++c) normals[i][c] = m_sen_normals[m_selected[i]][c];
        m_sen_normals = normals;
    }

    // 2./3. Selected rows of every set, padded with zeros to the longest set.
    unsigned maxsamples = 0;
    const int nsets = static_cast<int>(m_data.getLayers());
    for (int s = 0; s < nsets; ++s) maxsamples = std::max(maxsamples, m_data[s].length());
    newdata.clear();
    // Padding to the longest set may not blow a small file up beyond all proportion.
    if (static_cast<double>(nsets) * nsel * maxsamples > 4.0 * static_cast<double>(m_filesize)) {
        fail("evoked sets of %d to %u samples are too unequal for this file \n", nsets, maxsamples);
        return;
    }
    if (nsets > 0 && nsel > 0 && maxsamples > 0) {
        newdata.allocate(nsets, nsel, static_cast<int>(maxsamples));
        std::memset(newdata.getdata(), 0, sizeof(double) * newdata.size_of_data());
        for (int s = 0; s < nsets; ++s) {
            const CON_Matrix_t<double>& layer = m_data[s];
            for (int i = 0; i < nsel; ++i)
                std::memcpy(newdata[s].rowdata(i), layer.rowdata(m_selected[i]), sizeof(double) * layer.length());
        }
    }

    // 4. Positions of the selected channels: MEG coil origins (mm), EEG electrodes (m).
    m_sen_pos.clear();
    m_sen_pos.allocate_or_clear(nsel, 3);
    for (int i = 0; i < nsel; ++i) {
        const channels& ch = m_channels[m_selected[i]];
        if (m_giveback_eeg) {
            m_sen_pos[i][0] = ch.eeg_loc_x;
            m_sen_pos[i][1] = ch.eeg_loc_y;
            m_sen_pos[i][2] = ch.eeg_loc_z;
        } else {
            m_sen_pos[i][0] = ch.posx;
            m_sen_pos[i][1] = ch.posy;
            m_sen_pos[i][2] = ch.posz;
        }
    }
}
