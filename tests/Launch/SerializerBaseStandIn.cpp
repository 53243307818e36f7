// The same stand-in for the Launch test program.
#include "core/SerializerBaseStandIn.cpp"
