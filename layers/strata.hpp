#ifndef LAYERS_STRATA_HPP
#define LAYERS_STRATA_HPP

// Every layer class of an STX file.
#include "layers/Stratum.hpp"
#include "layers/strata_add.hpp"
#include "layers/strata_diff.hpp"
#include "layers/strata_header.hpp"
#include "layers/strata_option_text.hpp"
#include "layers/strata_points.hpp"
#include "layers/strata_raw.hpp"
#include "layers/strata_replace.hpp"

#endif
