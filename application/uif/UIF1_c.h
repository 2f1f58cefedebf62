// The matrix-level operation layer of dorvane: one operation per procedure family that
// builds, binds and runs the framework objects. It holds no data; every operation keeps
// what it builds in the call.
#ifndef UIF_UIF1_C_H
#define UIF_UIF1_C_H

class UIF1_c {
public:
    UIF1_c() = default;
    virtual ~UIF1_c() = default;
};

#endif
