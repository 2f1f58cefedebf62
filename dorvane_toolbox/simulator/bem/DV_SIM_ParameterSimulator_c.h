// One named model parameter of a forward simulator: name, unit, bounds kept for callers
// (never enforced), standard and deviant values, the current value and an active flag.
#ifndef SIMULATOR_BEM_DV_SIM_PARAMETERSIMULATOR_C_H
#define SIMULATOR_BEM_DV_SIM_PARAMETERSIMULATOR_C_H

#include <string>

class DV_SIM_ParameterSimulator_c {
public:
    DV_SIM_ParameterSimulator_c(std::string name, std::string unit, double minimum, double maximum,
                                double standard, double deviant, double value)
        : m_ParameterName(std::move(name)), m_ParameterUnits(std::move(unit)), m_Minimum(minimum),
          m_Maximum(maximum), m_Standard(standard), m_Deviant(deviant), m_Value(value)
    {
    }
    DV_SIM_ParameterSimulator_c(const DV_SIM_ParameterSimulator_c&) = default;
    DV_SIM_ParameterSimulator_c& operator=(const DV_SIM_ParameterSimulator_c&) = default;
    virtual ~DV_SIM_ParameterSimulator_c() = default;

    double getMinimum() const { return m_Minimum; }
    double getMaximum() const { return m_Maximum; }
    double getStandard() const { return m_Standard; }
    double getDeviant() const { return m_Deviant; }
    double getValue() const { return m_Value; }
    bool isActive() const { return m_bActive; }
    bool setActive(bool active)
    {
        m_bActive = active;
        return true;
    }
    bool setMinimum(double v) { return set(m_Minimum, v); }
    bool setMaximum(double v) { return set(m_Maximum, v); }
    bool setStandard(double v) { return set(m_Standard, v); }
    bool setDeviant(double v) { return set(m_Deviant, v); }
    bool setValue(double v) { return set(m_Value, v); }
    bool setValueToStandard() { return set(m_Value, m_Standard); }
    bool setValueToDeviant() { return set(m_Value, m_Deviant); }
    std::string getParameterName() const { return m_ParameterName; }
    std::string getParameterUnits() const { return m_ParameterUnits; }
    bool setParamterName(std::string& name)
    {
        m_ParameterName = name;
        return true;
    }
    bool setParameterUnits(std::string& unit)
    {
        m_ParameterUnits = unit;
        return true;
    }

    std::string m_ParameterName;
    std::string m_ParameterUnits;
    double m_Minimum;
    double m_Maximum;
    double m_Standard;
    double m_Deviant;
    double m_Value;
    bool m_bActive = true;

private:
    static bool set(double& field, double value)
    {
        field = value;
        return true;
    }
};

#endif
