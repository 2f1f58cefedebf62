// Empty base of the container templates; it carries no data and no behaviour.
#ifndef CONTAINER_CON_PERSISTENTCLASS_T_H
#define CONTAINER_CON_PERSISTENTCLASS_T_H

template <class T>
class CON_PersistentClass_t {
public:
    static T* CreateInstance() { return new T(); }
    static void RegisterPersistentClass() {}
};

#endif
