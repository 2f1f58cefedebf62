// The head-volume FE mesh read from the Morvak ASCII files named in the kernel's file
// slots: geometry (slot 2, mm), conductivities (slot 5, S/m, held in S/mm) as tensors,
// node values or the old permeability ranges, and, without electrodes, the Dirichlet
// (slot 6) and evaluation nodes (slot 12). Completed by the base services.
#ifndef FEM_HEADS_ANVOLUMEGRIDGENERATORVORLIX_C_H
#define FEM_HEADS_ANVOLUMEGRIDGENERATORVORLIX_C_H

#include "toolbox/simulator/fem/heads/GRI_AbstractGridGeneratorVorlix_c.h"

#include <string>

class anVolumeGridGeneratorVorlix_c : public GRI_AbstractGridGeneratorVorlix_c {
public:
    /// Tensor conductivities; the names go into slots 2 and 5 (a name longer than its
    /// slot is refused, and generateGrid() then fails). The conductivity list is kept
    /// for the interface only: every value comes from the conductivity file.
    anVolumeGridGeneratorVorlix_c(const std::string& headGridFileName, anEEGSensorConfiguration_c& electrodes,
                                  const std::string& permFileName, CON_Vector_t<double> conductivities);
    anVolumeGridGeneratorVorlix_c(anEEGSensorConfiguration_c& electrodes, CON_Vector_t<double> conductivities);
    anVolumeGridGeneratorVorlix_c(anEEGSensorConfiguration_c& electrodes, int tensor, int oldPerm);
    explicit anVolumeGridGeneratorVorlix_c(anEEGSensorConfiguration_c& electrodes);
    anVolumeGridGeneratorVorlix_c(int tensor, int oldPerm);
    anVolumeGridGeneratorVorlix_c() = default;

    /// Reads the files and completes the grid; failures are printed and thrown as Error.
    Grid_c& generateGrid() override;

    void readGrid();
    void readConductivity();
    void readDirichlet();
    void readEEGEvaluationNodes();
    void readSurfaceNodes();
    /// Channel c's node (1-based) in entry c - 1, from the evaluation-node file; the MEG
    /// channels' entries stay 0.
    void getSensorNodes(CON_Vector_t<int>& nodes);

protected:
    std::string m_HeadGridFileName;
    anEEGSensorConfiguration_c m_SensorConfiguration;
    int m_TensorConductivity = 0;
    int m_OldPermFile = 1;

private:
    /// Reads the evaluation-node file into channel numbers (ascending node order) and
    /// sets the channel counts; returns the number of EEG channels.
    int readChannelNumbers(int* channels, int nodes);
    std::string m_RefusedName;  // a name that did not fit its slot
};

#endif
