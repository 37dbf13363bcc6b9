#include "VelmarPrivate.h"
