/*
 * Holds the reference ellipsoids as one array indexed by id and maps EPSG ellipsoid codes to those
 * ids. The state-plane zone rows come in through an included file and are handed out as constant
 * pointers to their first rows. The data is constant and needs no set-up call.
 */
#include "geo/geo_tables.hpp"

// the reference ellipsoids: semi-major axis in metres, eccentricity squared and inverse flattening
// as published (not derived from one another)
const EllipsoidRow ellipsoid_list[ELLIPSOID_COUNT + 1] = {
    {-1, "Placeholder", 0.0, 0.0, 0.0},
    {1, "Airy", 6377563.396, 0.00667054, 299.3249646},
    {2, "Australian National", 6378160.0, 0.006694542, 298.25},
    {3, "Bessel 1841", 6377397.155, 0.006674372, 299.1528128},
    {4, "Bessel 1841 (Namibia) ", 6377483.865, 0.006674372, 299.1528128},
    {5, "Clarke 1866", 6378206.4, 0.006768658, 294.9786982},
    {6, "Clarke 1880", 6378249.145, 0.006803511, 293.465},
    {7, "Everest 1830", 6377276.345, 0.006637847, 300.8017},
    {8, "Fischer 1960 (Mercury) ", 6378166.0, 0.006693422, 298.3},
    {9, "Fischer 1968", 6378150.0, 0.006693422, 298.3},
    {10, "GRS 1967", 6378160.0, 0.006694605, 298.247167427},
    {11, "GRS 1980", 6378137.0, 0.0066943800229, 298.257222101},
    {12, "Helmert 1906", 6378200.0, 0.006693422, 298.3},
    {13, "Hough", 6378270.0, 0.00672267, 297.0},
    {14, "International", 6378388.0, 0.00672267, 297.0},
    {15, "Krassovsky", 6378245.0, 0.006693422, 298.3},
    {16, "Modified Airy", 6377340.189, 0.00667054, 299.3249646},
    {17, "Modified Everest", 6377304.063, 0.006637847, 300.8017},
    {18, "Modified Fischer 1960", 6378155.0, 0.006693422, 298.3},
    {19, "South American 1969", 6378160.0, 0.006694542, 298.25},
    {20, "WGS 60", 6378165.0, 0.006693422, 298.3},
    {21, "WGS 66", 6378145.0, 0.006694542, 298.25},
    {22, "WGS-72", 6378135.0, 0.006694318, 298.26},
    {23, "WGS-84", 6378137.0, 0.00669437999013, 298.257223563},
    {24, "Indonesian National 1974", 6378160.0, 0.0066946091071419115, 298.2469988070381},
};

// Several EPSG codes may share one ellipsoid: 7010 to 7014 and 7034 give 6. The result is also the
// row index in `ellipsoid_list`, so 7030 gives 23, the WGS-84 row, and a caller has to test for -1
// before indexing with it.
I32 ellipsoid_id_for_epsg_code(I32 code)
{
  switch (code)
  {
  case 7001: return 1;
  case 7002: return 16;
  case 7003: return 2;
  case 7004:
  case 7005: return 3;
  case 7006:
  case 7046: return 4;
  case 7008:
  case 7009: return 5;
  case 7010:
  case 7011:
  case 7012:
  case 7013:
  case 7014:
  case 7034: return 6;
  case 7015:
  case 7016:
  case 7017: return 7;
  case 7018: return 17;
  case 7019: return 11;
  case 7020: return 12;
  case 7021: return 24;
  case 7022:
  case 7023: return 14;
  case 7024: return 15;
  case 7030: return 23;
  case 7043: return 22;
  default: return -1;
  }
}

#include "geo/state_plane_zones.inc"

// A pointer carries no row count, so a loop has to stop at the closing row of code 0. LCC and TM
// rows differ in size: step through a table with its own row type, not through a `StatePlaneZone`
// pointer.
const StatePlaneZoneLCC* const state_plane_lcc_nad27_zones = state_plane_lcc_nad27;
const StatePlaneZoneLCC* const state_plane_lcc_nad83_zones = state_plane_lcc_nad83;
const StatePlaneZoneTM* const state_plane_tm_nad27_zones = state_plane_tm_nad27;
const StatePlaneZoneTM* const state_plane_tm_nad83_zones = state_plane_tm_nad83;
