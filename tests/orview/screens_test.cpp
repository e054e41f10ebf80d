#include "screens_test_util.h"
