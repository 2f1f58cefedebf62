// One named model parameter of a forward simulator: name, unit, bounds kept for callers,
// standard and deviant values, the current value and an active flag.
#ifndef SIMULATOR_BEM_DV_SIM_PARAMETERSIMULATOR_C_H
#define SIMULATOR_BEM_DV_SIM_PARAMETERSIMULATOR_C_H

#include <string>

// Holds one adjustable number with its labels, limits and two preset values. The numbers are
// independent of each other: changing a preset leaves the current value alone until
// setValueToStandard or setValueToDeviant copies it over. Every setter answers true, so the result
// says nothing about whether a value lies in range.
class DV_SIM_ParameterSimulator_c {
public:
    // The value is passed separately and need not equal the standard one; nothing checks that
    // minimum is below maximum.
    DV_SIM_ParameterSimulator_c(std::string name, std::string unit, double minimum, double maximum,
                                double standard, double deviant, double value)
        : m_ParameterName(std::move(name)), m_ParameterUnits(std::move(unit)), m_Minimum(minimum),
          m_Maximum(maximum), m_Standard(standard), m_Deviant(deviant), m_Value(value)
    {
    }
    // Virtual, so a derived object can be deleted through a pointer to this class. Declaring it
    // also suppresses the implicit moves, so moving a parameter copies its strings.
    virtual ~DV_SIM_ParameterSimulator_c() = default;
    DV_SIM_ParameterSimulator_c(const DV_SIM_ParameterSimulator_c&) = default;
    DV_SIM_ParameterSimulator_c& operator=(const DV_SIM_ParameterSimulator_c&) = default;

    double getMinimum() const { return m_Minimum; }
    double getMaximum() const { return m_Maximum; }
    double getStandard() const { return m_Standard; }
    double getDeviant() const { return m_Deviant; }
    double getValue() const { return m_Value; }
    bool isActive() const { return m_bActive; }
    std::string getParameterName() const { return m_ParameterName; }
    std::string getParameterUnits() const { return m_ParameterUnits; }

    // No setter checks the bounds.
    bool setMinimum(double v) { m_Minimum = v; return true; }
    bool setMaximum(double v) { m_Maximum = v; return true; }
    bool setStandard(double v) { m_Standard = v; return true; }
    bool setDeviant(double v) { m_Deviant = v; return true; }
    bool setValue(double v) { m_Value = v; return true; }
    bool setValueToStandard() { m_Value = m_Standard; return true; }
    bool setValueToDeviant() { m_Value = m_Deviant; return true; }
    bool setActive(bool active) { m_bActive = active; return true; }
    // The non-const reference accepts no literal or temporary; the caller's string is copied and
    // left unchanged.
    bool setParamterName(std::string& name) { m_ParameterName = name; return true; }
    bool setParameterUnits(std::string& unit) { m_ParameterUnits = unit; return true; }

private:
    std::string m_ParameterName;
    std::string m_ParameterUnits;
    double m_Minimum;
    double m_Maximum;
    double m_Standard;
    double m_Deviant;
    double m_Value;
    // Not a constructor argument: a new parameter is active until setActive(false), while a copy
    // takes over the flag of its source.
    bool m_bActive = true;
};

#endif
