#pragma once
// Reaches up into the interface: what the check must refuse.
#include "ui/shell/high.hpp"
#include <string>
