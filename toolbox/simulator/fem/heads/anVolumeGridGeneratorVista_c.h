// The head-volume FE mesh of an FEM forward computation read from a Vista file: nodes
// in mm, tetrahedra and hexahedra, one conductivity or conductivity tensor per element
// in S/mm (from material labels and the settings' conductivities in S/m, or from the
// file's conductivity images), optional partitions; completed by the base services.
#ifndef FEM_HEADS_ANVOLUMEGRIDGENERATORVISTA_C_H
#define FEM_HEADS_ANVOLUMEGRIDGENERATORVISTA_C_H

#include "toolbox/simulator/fem/heads/GRI_AbstractGridGeneratorVorlix_c.h"
#include "toolbox/fileio/vista/FIL_Vista_Attr.h"

#include <string>

class anVolumeGridGeneratorVista_c : public GRI_AbstractGridGeneratorVorlix_c {
public:
    /// conductivities: n values in S/m; labels: n material labels, then n tensor labels
    /// (0 = none). A name of up to 79 characters also goes into the kernel's head
    /// geometry slot.
    anVolumeGridGeneratorVista_c(const std::string& headGridFileName, anEEGSensorConfiguration_c& electrodes,
                                 CON_Vector_t<double> conductivities, CON_Vector_t<int> labels);
    anVolumeGridGeneratorVista_c(anEEGSensorConfiguration_c& electrodes, CON_Vector_t<double> conductivities,
                                 CON_Vector_t<int> labels);
    explicit anVolumeGridGeneratorVista_c(anEEGSensorConfiguration_c& electrodes);
    anVolumeGridGeneratorVista_c() = default;

    /// Reads the mesh and completes it: surface, sensor nodes, Dirichlet node, patterns.
    /// Failures are printed and thrown as Error (wq_error_grid).
    Grid_c& generateGrid() override;
    /// Reads the file into the grid.
    void readGrid();

protected:
    std::string m_HeadGridFileName;
    anEEGSensorConfiguration_c m_SensorConfiguration;
    CON_Vector_t<double> m_Conductivities;
    CON_Vector_t<int> m_Labels;

private:
    void readConductivities(VAttrList elementAttributes, int elements);
    /// The partition numbers of an image (one per node or element), each checked
    /// against the partition count.
    void readPartitionImage(VAttrList attributes, const char* name, const char* owner, int count,
                            int* partitions) const;
    void readPartitions(VAttrList nodeAttributes, VAttrList elementAttributes, int nodes, int elements);
};

#endif
