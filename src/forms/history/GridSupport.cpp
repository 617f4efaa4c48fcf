#include "forms/history/GridSupport.h"
