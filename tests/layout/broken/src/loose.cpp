#include "core/base/low.hpp"
