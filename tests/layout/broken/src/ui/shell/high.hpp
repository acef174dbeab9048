#pragma once
#include "core/base/low.hpp"
#include "high_part.hpp"
