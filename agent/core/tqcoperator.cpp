#include "agent/core/tqcoperator.h"

TqcOperator::~TqcOperator() = default;
