/*
 * Defines the interface's virtual destructor out of line, giving its vtable one home.
 */
#include "agent/core/tqcsession.h"

TqcSession::~TqcSession() = default;
