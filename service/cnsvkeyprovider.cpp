/*
 * Gives the key interface's virtual destructor its one out-of-line definition.
 */
#include "service/cnsvkeyprovider.h"

CNSVKeyProvider::~CNSVKeyProvider() = default;
