/*
 * Points the start-up check at the table of expected sums.
 */
#include "flow/data_files.h"

const SumTable* CheckedSums = &ExpectedSums;
