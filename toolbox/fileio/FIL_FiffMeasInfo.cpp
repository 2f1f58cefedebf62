// FIFF measurement information: the order in which a measurement file is read, from the
// measurement block to the projector and the selection of one modality. Each step reads
// its own blocks and tags: FIL_FiffInfoTags (channels, sampling, filters), FIL_FiffCoilFrames
// (coil frames in the head frame), FIL_FiffDigitiser, FIL_FiffProjection, FIL_FiffEvoked
// and FIL_FiffChannelSelection.
#include "toolbox/fileio/FIL_Fiff_c.h"

#include "toolbox/fileio/FIL_FiffConstants.h"

using namespace FIL_FiffConstants;

void FIL_Fiff_c::read_meas_info()
{
    // 1. The measurement block.
    m_numberchannels = 0;
    m_meas = firstBlock(m_baum, FIFFB_MEAS);
    if (m_meas) {
        // 2. Its information block.
        m_measinfo = firstBlock(m_meas, FIFFB_MEAS_INFO);
        if (!m_measinfo) {
            std::printf("ERROR: found no measurement infos !!! \n");
            fail("a measurement without measurement information cannot be read \n");
            return;
        }
        // 3./4. Channels, sampling, filters, transformation, and their summary.
        if (!readInfoTags()) return;
        // 5.-8. Per-channel coil frames, integration points, positions and normals.
        if (!readCoilFrames()) return;
        // 9. Digitiser points are listed only.
        if (!listDigitiserPoints()) return;
        // 10. Projection items, processed data, evoked sets.
        read_proj(m_measinfo);
        if (m_failed) return;
        m_processed_data = firstBlock(m_meas, FIFFB_PROCESSED_DATA);
        std::printf(m_processed_data ? "found processed data. \n" : "NO processed datatag \n");
        readEvokedSets();
        if (m_failed) return;
    }
    // 11. Projector, then the selection of one modality.
    buildProjector();
    selectChannels();
}
