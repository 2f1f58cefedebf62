// FIFF evoked data: the evoked blocks of a measurement, each read as one set of channel
// rows (its sample range and label, its first aspect, its epochs), calibrated per channel
// and stacked into one layer per set. The tags of a set are read in
// FIL_FiffEvokedAspect.cpp and FIL_FiffEpochs.cpp; the reduction to one modality is in
// FIL_FiffChannelSelection.cpp.
#include "toolbox/fileio/FIL_Fiff_c.h"

#include "toolbox/fileio/FIL_FiffConstants.h"

#include <algorithm>

using namespace FIL_FiffConstants;

void FIL_Fiff_c::readEvokedSets()
{
    // 1./2. The evoked blocks of the measurement and the first aspect of each.
    std::vector<Tree*> evoked;
    if (!findEvokedBlocks(evoked)) return;
    const int N = static_cast<int>(evoked.size());

    // 3. Calibration.
    const int n = m_numberchannels;
    m_calibrationvector.allocate_or_clear(n);
    for (int c = 0; c < n; ++c) m_calibrationvector[c] = m_channels[c].cal;

    // 4. The sets.
    std::vector<CON_Matrix_t<double>> sets;
    EvokedProgress progress;
    for (int s = 0; s < N; ++s) {
        m_processed_data = evoked[s];
        if (m_setnaspects[s] == 0) {
            std::printf("evoked set %d has no aspect and is skipped \n", s);
            continue;
        }
        CON_Matrix_t<double> D;
        if (!readEvokedSet(s, evoked[s], progress, D)) return;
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

bool FIL_Fiff_c::findEvokedBlocks(std::vector<Tree*>& evoked)
{
    // 1. The evoked blocks of the measurement.
    somethingfound = false;
    m_dontsetnodebecauseitsempty = false;
    m_evokeddata_chain = dir_tree_find2(m_meas, FIFFB_EVOKED);
    m_dontsetnodebecauseitsempty = false;
    if (!somethingfound || !m_evokeddata_chain) {
        m_evokeddata_chain = nullptr;
        return false;
    }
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
    return true;
}

bool FIL_Fiff_c::readEvokedSet(int s, Tree* block, EvokedProgress& progress, CON_Matrix_t<double>& D)
{
    const int n = m_numberchannels;
    Tree* A = &m_evokeddataset[s];
    evoked_dataset& set = m_datasets[s];
    // 4.1 Sample range and label of the set.
    if (!readSetRange(block, set, progress)) return false;
    // 4.2 The aspect.
    EvokedAspect aspect;
    if (!readAspect(A, set, aspect)) return false;
    long nepochs = aspect.epochs;
    if (nepochs == 0) return fail("evoked set %d holds no epochs \n", s);
    const long samples = set.samples;
    // Every stored value takes at least a byte of the file, which bounds the set matrix.
    progress.totalValues += samples * std::max(n, 1);
    if (samples < 1 || progress.totalValues > m_filesize)
        return fail("evoked set %d has %ld samples (first %ld, last %ld) \n", s, samples, progress.first,
                    progress.last);
    // 4.3 One epoch tag holds all channels.
    std::printf("data matrix will be allocated for %ld Bytes \n", samples * 8 * nepochs);
    const long epochTags = nepochs;
    // Without channels a single epoch tag has no row to go to: it is refused below.
    if (nepochs == 1 && n > 0) nepochs = n;
    if (nepochs != n) return fail("evoked set %d holds %ld epochs for %d channels \n", s, nepochs, n);
    // 4.5 The set matrix, one row per channel.
    D.allocate_or_clear(nepochs, samples);
    if (!readEpochs(A, epochTags, D)) return false;
    // 4.6 Report.
    ++m_numberdatasets;
    if (aspect.kind == FIFFV_ASPECT_AVERAGE) std::printf("Found the data of interest:\n");
    std::printf("%10.2f ... %10.2f ms Label=%s", progress.first * 1000.0 / m_sfreq, progress.last * 1000.0 / m_sfreq,
                set.str.c_str());
    std::printf("nave = %d aspect type = %d\n", aspect.nave, aspect.kind);
    // 4.7 Calibration, one factor per channel row.
    for (long r = 0; r < nepochs; ++r) {
        double* row = D.rowdata(static_cast<int>(r));
        for (long c = 0; c < samples; ++c) row[c] *= m_calibrationvector[static_cast<int>(r)];
    }
    return true;
}
