/*
 * Keeps a list of parameter records and lets callers read or change them by index or by name. Each
 * access first looks up a record pointer, and a failed lookup ends in false. Changes land in the
 * record first; the setters that also update the model then call DoSetParameterValues(), which a
 * derived class supplies. Activation flags are separate from the values and feed only the count
 * here.
 */
#include "dorvane_toolbox/simulator/bem/DV_SIM_AbstractSimulatorEEGMEG_c.h"

#include <algorithm>

DV_SIM_ParameterSimulator_c* DV_SIM_AbstractSimulatorEEGMEG_c::at(int index)
{
    // An empty list refuses every index, 0 included. The pointer returned below goes into the
    // vector, so it holds only until m_Parameters is resized or reassigned.
    if (index < 0 || static_cast<size_t>(index) >= m_Parameters.size()) return nullptr;
    return &m_Parameters[static_cast<size_t>(index)];
}

const DV_SIM_ParameterSimulator_c* DV_SIM_AbstractSimulatorEEGMEG_c::at(int index) const
{
    // Casting const away is only to share the bounds check: the other overload modifies nothing,
    // and the result is const again.
    return const_cast<DV_SIM_AbstractSimulatorEEGMEG_c*>(this)->at(index);
}

DV_SIM_ParameterSimulator_c* DV_SIM_AbstractSimulatorEEGMEG_c::named(const std::string& name)
{
    // Linear scan in list order: with duplicate names the first record wins, and later ones can be
    // reached only by index.
    for (DV_SIM_ParameterSimulator_c& p : m_Parameters)
        if (p.m_ParameterName == name) return &p;
    return nullptr;
}

int DV_SIM_AbstractSimulatorEEGMEG_c::getNumberofParameters() const
{
    // Not the bound for an index: with three records and one inactive this gives 2, yet index 2 is
    // still valid.
    return static_cast<int>(std::count_if(m_Parameters.begin(), m_Parameters.end(),
                                          [](const DV_SIM_ParameterSimulator_c& p) { return p.m_bActive; }));
}

bool DV_SIM_AbstractSimulatorEEGMEG_c::ParameterNactivateAll()
{
    // Touches flags only, so the model is not updated; an empty list also answers true.
    for (DV_SIM_ParameterSimulator_c& p : m_Parameters) p.m_bActive = true;
    return true;
}

bool DV_SIM_AbstractSimulatorEEGMEG_c::ParameterNdeactivateAll()
{
    for (DV_SIM_ParameterSimulator_c& p : m_Parameters) p.m_bActive = false;
    return true;
}

bool DV_SIM_AbstractSimulatorEEGMEG_c::ParameterNsetValue(int index, double value)
{
    DV_SIM_ParameterSimulator_c* p = at(index);
    if (!p) return false;
    p->setValue(value);
    // False here can therefore mean a bad index or a failed model update; in the second case the
    // record has already been handled.
    return DoSetParameterValues();
}

bool DV_SIM_AbstractSimulatorEEGMEG_c::ParameterNsetToStandard(int index)
{
    DV_SIM_ParameterSimulator_c* p = at(index);
    if (!p) return false;
    p->setValueToStandard();
    return DoSetParameterValues();
}

bool DV_SIM_AbstractSimulatorEEGMEG_c::ParameterNsetToDeviant(int index)
{
    DV_SIM_ParameterSimulator_c* p = at(index);
    if (!p) return false;
    p->setValueToDeviant();
    return DoSetParameterValues();
}

bool DV_SIM_AbstractSimulatorEEGMEG_c::ParameterNsetStandard(int index, double value)
{
    DV_SIM_ParameterSimulator_c* p = at(index);
    // The null test short-circuits for a bad index; otherwise the answer is the record's own. The
    // model is not updated.
    return p && p->setStandard(value);
}

bool DV_SIM_AbstractSimulatorEEGMEG_c::ParameterNsetDeviant(int index, double value)
{
    DV_SIM_ParameterSimulator_c* p = at(index);
    return p && p->setDeviant(value);
}

namespace {

template <class Out, class Read>
bool readField(const DV_SIM_ParameterSimulator_c* p, Out& out, Read read)
{
    // On a failed lookup out keeps what the caller put there, so a default set beforehand
    // survives.
    if (!p) return false;
    out = read(*p);
    return true;
}

} // namespace

bool DV_SIM_AbstractSimulatorEEGMEG_c::ParameterNgetValue(int index, double& out) const
{
    return readField(at(index), out, [](const DV_SIM_ParameterSimulator_c& p) { return p.m_Value; });
}

bool DV_SIM_AbstractSimulatorEEGMEG_c::ParameterNgetStandard(int index, double& out) const
{
    return readField(at(index), out, [](const DV_SIM_ParameterSimulator_c& p) { return p.m_Standard; });
}

bool DV_SIM_AbstractSimulatorEEGMEG_c::ParameterNgetDeviant(int index, double& out) const
{
    return readField(at(index), out, [](const DV_SIM_ParameterSimulator_c& p) { return p.m_Deviant; });
}

bool DV_SIM_AbstractSimulatorEEGMEG_c::ParameterNgetMinimum(int index, double& out) const
{
    return readField(at(index), out, [](const DV_SIM_ParameterSimulator_c& p) { return p.m_Minimum; });
}

bool DV_SIM_AbstractSimulatorEEGMEG_c::ParameterNgetMaximum(int index, double& out) const
{
    return readField(at(index), out, [](const DV_SIM_ParameterSimulator_c& p) { return p.m_Maximum; });
}

bool DV_SIM_AbstractSimulatorEEGMEG_c::ParameterNgetName(int index, std::string& out) const
{
    // The lambda returns a copy, so the caller's string stays independent of the record.
    return readField(at(index), out, [](const DV_SIM_ParameterSimulator_c& p) { return p.m_ParameterName; });
}

bool DV_SIM_AbstractSimulatorEEGMEG_c::ParameterNgetUnit(int index, std::string& out) const
{
    return readField(at(index), out, [](const DV_SIM_ParameterSimulator_c& p) { return p.m_ParameterUnits; });
}

bool DV_SIM_AbstractSimulatorEEGMEG_c::ParameterNsetValue(std::string& name, double value)
{
    DV_SIM_ParameterSimulator_c* p = named(name);
    if (!p) return false;
    p->setValue(value);
    return DoSetParameterValues();
}

bool DV_SIM_AbstractSimulatorEEGMEG_c::ParameterNsetToStandard(std::string& name)
{
    DV_SIM_ParameterSimulator_c* p = named(name);
    // Several records can be changed this way before one DoSetParameterValues() call brings the
    // model up to date.
    return p && p->setValueToStandard();
}

bool DV_SIM_AbstractSimulatorEEGMEG_c::ParameterNsetToDeviant(std::string& name)
{
    DV_SIM_ParameterSimulator_c* p = named(name);
    return p && p->setValueToDeviant();
}

bool DV_SIM_AbstractSimulatorEEGMEG_c::ParameterNsetStandard(std::string& name, double value)
{
    DV_SIM_ParameterSimulator_c* p = named(name);
    return p && p->setStandard(value);
}

bool DV_SIM_AbstractSimulatorEEGMEG_c::ParameterNsetDeviant(std::string& name, double value)
{
    DV_SIM_ParameterSimulator_c* p = named(name);
    return p && p->setDeviant(value);
}

bool DV_SIM_AbstractSimulatorEEGMEG_c::ParameterNactivate(std::string& name)
{
    DV_SIM_ParameterSimulator_c* p = named(name);
    if (!p) return false;
    // Also true when the record was already active; false means only that the name is unknown.
    p->m_bActive = true;
    return true;
}

bool DV_SIM_AbstractSimulatorEEGMEG_c::ParameterNdeactivate(std::string& name)
{
    DV_SIM_ParameterSimulator_c* p = named(name);
    if (!p) return false;
    // The record stays in the list, so the indices of the others do not shift and its values
    // remain readable.
    p->m_bActive = false;
    return true;
}
