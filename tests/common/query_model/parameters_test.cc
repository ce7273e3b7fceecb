#include <gtest/gtest.h>
#include "common/query_model/recording_query.h"
