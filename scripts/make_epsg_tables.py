#!/usr/bin/env python3
"""Generates the EPSG tables of the geo-projection converter and its state-plane zone table.

Outputs (all committed, so that a build needs none of the inputs below):
  geo/data/gcs.csv            geographic systems: code, name, datum code, datum name, Greenwich datum,
                              angular unit, ellipsoid code, prime meridian, show flag, deprecated flag
  geo/data/pcs.csv            projected systems: code, name, coordinate unit, geographic system,
                              conversion code, method code, show flag, deprecated flag, coordinate
                              system, then the method's parameters as triples (parameter code,
                              value, unit code) laid out so that every value is followed by its unit
                              and by the next parameter's code
  geo/state_plane_zones.inc   the four United States state-plane zone tables (metres and decimal
                              degrees), each ending in the row of code 0

Source: the EPSG data set as shipped in Debian's PROJ database.
  apt-get install -y proj-data python3
  python3 scripts/make_epsg_tables.py [/usr/share/proj/proj.db]

Normalisation done here so that the converter needs only a few unit codes:
  - parameter angles keep the units 9102 (degree), 9105 (grad) and 9110 (sexagesimal DDD.MMSSsss);
    9122 (degree, supplier's representation) becomes 9102; any other angle unit is converted to
    degrees (9102);
  - parameter lengths keep 9001 (metre), 9002 (foot) and 9003 (US survey foot); any other length
    unit is converted to metres (9001);
  - scale parameters are converted to unity (9201);
  - the Hotine oblique Mercator (method 9812) lists its parameters as false easting, false northing,
    latitude and longitude of the centre, azimuth, rectified grid angle and scale factor, the last
    value without a unit.
The tables hold only codes the EPSG data set has, each zone the code EPSG gives it now (not one it
has deprecated). Michigan's zones of 1927 are Lambert conformal conics with an ellipsoid scaling factor
(method 1051); the Hawaii zones of 1927 lie on Old Hawaiian and Puerto Rico and St. Croix on the Puerto
Rico datum, so their zones carry the codes of those datums.
"""

import math
import os
import sqlite3
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DB = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/proj/proj.db"

US_SURVEY_FOOT = 0.3048006096012
FOOT = 0.3048

# EPSG parameter codes
LAT_NATURAL, LON_NATURAL, SCALE_NATURAL, FALSE_E, FALSE_N = 8801, 8802, 8805, 8806, 8807
LAT_FALSE, LON_FALSE, PAR_1, PAR_2, FE_FALSE, FN_FALSE = 8821, 8822, 8823, 8824, 8826, 8827
LAT_CENTRE, LON_CENTRE, AZIMUTH, GRID_ANGLE, SCALE_CENTRE = 8811, 8812, 8813, 8814, 8815
FE_CENTRE, FN_CENTRE = 8816, 8817

# the order in which the converter reads the parameters of Hotine oblique Mercator lines
HOM_ORDER = [(FALSE_E, FE_CENTRE), (FALSE_N, FN_CENTRE), (LAT_CENTRE,), (LON_CENTRE,), (AZIMUTH,), (GRID_ANGLE,),
             (SCALE_CENTRE, SCALE_NATURAL)]

ZONES_LCC27 = ("AK_10 26740, AR_N 26751, AR_S 26752, CA_I 26741, CA_II 26742, CA_III 26743, CA_IV 26744, "
               "CA_V 26745, CA_VI 26746, CA_VII 26799, CO_N 26753, CO_C 26754, CO_S 26755, CT 26756, FL_N 26760, "
               "IA_N 26775, IA_S 26776, KS_N 26777, KS_S 26778, KY_N 26779, KY_S 26780, LA_N 26781, LA_S 26782, "
               "MD 26785, MA_M 26786, MA_I 26787, MI_N 6966, MI_C 6201, MI_S 6202, MN_N 26791, MN_C 26792, "
               "MN_S 26793, MT_N 32001, MT_C 32002, MT_S 32003, NE_N 32005, NE_S 32006, NY_LI 4456, NC 32019, "
               "ND_N 32020, ND_S 32021, OH_N 32022, OH_S 32023, OK_N 32024, OK_S 32025, OR_N 32026, OR_S 32027, "
               "PA_N 32028, PA_S 4455, PR 3991, St.Croix 3992, SC_N 32031, SC_S 32033, SD_N 32034, "
               "SD_S 32035, TN 2204, TX_N 32037, TX_NC 32038, TX_C 32039, TX_SC 32040, TX_S 32041, UT_N 32042, "
               "UT_C 32043, UT_S 32044, VA_N 32046, VA_S 32047, WA_N 32048, WA_S 32049, WV_N 32050, WV_S 32051, "
               "WI_N 32052, WI_C 32053, WI_S 32054")
ZONES_LCC83 = ("AK_10 26940, AR_N 26951, AR_S 26952, CA_I 26941, CA_II 26942, CA_III 26943, CA_IV 26944, "
               "CA_V 26945, CA_VI 26946, CO_N 26953, CO_C 26954, CO_S 26955, CT 26956, FL_N 26960, IA_N 26975, "
               "IA_S 26976, KS_N 26977, KS_S 26978, KY_N 2205, KY_S 26980, LA_N 26981, LA_S 26982, MD 26985, "
               "MA_M 26986, MA_I 26987, MI_N 26988, MI_C 26989, MI_S 26990, MN_N 26991, MN_C 26992, MN_S 26993, "
               "MT 32100, NE 32104, NY_LI 32118, NC 32119, ND_N 32120, ND_S 32121, OH_N 32122, OH_S 32123, "
               "OK_N 32124, OK_S 32125, OR_N 32126, OR_S 32127, PA_N 32128, PA_S 32129, PR 32161, SC 32133, "
               "SD_N 32134, SD_S 32135, TN 32136, TX_N 32137, TX_NC 32138, TX_C 32139, TX_SC 32140, TX_S 32141, "
               "UT_N 32142, UT_C 32143, UT_S 32144, VA_N 32146, VA_S 32147, WA_N 32148, WA_S 32149, WV_N 32150, "
               "WV_S 32151, WI_N 32152, WI_C 32153, WI_S 32154")
ZONES_TM27 = ("AL_E 26729, AL_W 26730, AK_2 26732, AK_3 26733, AK_4 26734, AK_5 26735, AK_6 26736, AK_7 26737, "
              "AK_8 26738, AK_9 26739, AZ_E 26748, AZ_C 26749, AZ_W 26750, DE 26757, FL_E 26758, FL_W 26759, "
              "GA_E 26766, GA_W 26767, HI_1 3561, HI_2 3562, HI_3 3563, HI_4 3564, HI_5 3565, ID_E 26768, "
              "ID_C 26769, ID_W 26770, IL_E 26771, IL_W 26772, IN_E 26773, IN_W 26774, ME_E 26783, ME_W 26784, "
              "MS_E 26794, MS_W 26795, MO_E 26796, MO_C 26797, MO_W 26798, NV_E 32007, NV_C 32008, NV_W 32009, "
              "NH 32010, NJ 32011, NM_E 32012, NM_C 32013, NM_W 32014, NY_E 32015, NY_C 32016, NY_W 32017, "
              "RI 32030, VT 32045, WY_E 32055, WY_EC 32056, WY_WC 32057, WY_W 32058")
TM83_CODES = ([26929, 26930] + list(range(26932, 26940)) + [26948, 26949, 26950, 26957, 26958, 26959, 26966, 26967]
              + list(range(26961, 26966)) + list(range(26968, 26975)) + [26983, 26984, 26994, 26995, 26996, 26997,
              26998] + list(range(32107, 32118)) + [32130, 32145] + list(range(32155, 32159)))


def zone_list(text):
    return [(item.split()[0], int(item.split()[1])) for item in text.split(",")]


def num(value):
    """Shortest text that reads back as the same number; integral values without a fraction."""
    if value is None:
        return ""
    value = float(value)
    if value == int(value) and abs(value) < 1e15:
        return str(int(value))
    return repr(value)


def csv_text(text):
    if any(c in text for c in ',"'):
        return '"' + text.replace('"', '""') + '"'
    return text


def sexagesimal_to_degrees(v):
    """DDD.MMSSsss to decimal degrees."""
    sign = -1.0 if v < 0 else 1.0
    v = abs(v)
    d = math.floor(v)
    x = math.floor((v - d) * 10000000 + 0.5) * 0.00001
    m = math.floor(x)
    s = math.floor((x - m) * 10000000 + 0.5) * 0.00001
    return sign * (d + m / 60.0 + s / 3600.0)


class Units:
    def __init__(self, db):
        self.units = {}
        for code, kind, factor in db.execute(
                "select code, type, conv_factor from unit_of_measure where auth_name = 'EPSG'"):
            self.units[str(code)] = (kind, factor)

    def normalise(self, value, uom):
        """(value, unit code) in one of the units the converter reads."""
        if value is None:
            return None, None
        uom = str(uom)
        kind, factor = self.units.get(uom, (None, None))
        if kind == "angle":
            if uom in ("9102", "9105", "9110"):
                return value, uom
            if uom == "9122":
                return value, "9102"
            return value * factor / (math.pi / 180.0), "9102"
        if kind == "length":
            if uom in ("9001", "9002", "9003"):
                return value, uom
            return value * factor, "9001"
        if kind == "scale":
            return value * factor, "9201"
        return value, uom

    def degrees(self, value, uom):
        value, uom = self.normalise(value, uom)
        if uom == "9110":
            return sexagesimal_to_degrees(value)
        if uom == "9105":
            return value * 0.9
        return value

    def metres(self, value, uom):
        value, uom = self.normalise(value, uom)
        if uom == "9002":
            return value * FOOT
        if uom == "9003":
            return value * US_SURVEY_FOOT
        return value


def conversion_params(db, code):
    """method code and the list of (parameter code, value, unit code) of a conversion"""
    row = db.execute("select * from conversion_table where auth_name = 'EPSG' and code = ?", (str(code),)).fetchone()
    names = [d[0] for d in db.execute("select * from conversion_table limit 0").description]
    rec = dict(zip(names, row))
    params = []
    for i in range(1, 8):
        pcode = rec["param%d_code" % i]
        if pcode is None:
            continue
        params.append((int(pcode), rec["param%d_value" % i], rec["param%d_uom_code" % i]))
    return int(rec["method_code"]), params


def axis_unit(db, cs_code):
    row = db.execute("select uom_code from axis where coordinate_system_auth_name = 'EPSG' and "
                     "coordinate_system_code = ? order by coordinate_system_order", (str(cs_code),)).fetchone()
    return row[0] if row else ""


def make_gcs(db, units):
    lines = ["COORD_REF_SYS_CODE,COORD_REF_SYS_NAME,DATUM_CODE,DATUM_NAME,GREENWICH_DATUM,UOM_CODE,"
             "ELLIPSOID_CODE,PRIME_MERIDIAN_CODE,SHOW_CRS,DEPRECATED"]
    rows = db.execute(
        "select g.code, g.name, g.coordinate_system_code, g.deprecated, d.code, d.name, d.ellipsoid_code, "
        "d.prime_meridian_code from geodetic_crs g join geodetic_datum d on d.auth_name = g.datum_auth_name "
        "and d.code = g.datum_code where g.auth_name = 'EPSG' and g.type = 'geographic 2D'").fetchall()
    for code, name, cs, deprecated, datum, datum_name, ellipsoid, meridian in sorted(rows, key=lambda r: int(r[0])):
        greenwich = datum if str(meridian) == "8901" else ""
        lines.append(",".join([str(code), csv_text(name), str(datum), csv_text(datum_name), str(greenwich),
                               str(axis_unit(db, cs)), str(ellipsoid), str(meridian), "1", str(deprecated)]))
    return lines


def param_fields(units, method, params):
    """the parameter columns of a pcs.csv line"""
    if method == 9812:
        by_code = {p[0]: p for p in params}
        ordered = []
        for choices in HOM_ORDER:
            found = next((by_code[c] for c in choices if c in by_code), None)
            if found is None:
                return None
            ordered.append(found)
        params = ordered
    fields = []
    for i, (pcode, value, uom) in enumerate(params):
        value, uom = units.normalise(value, uom)
        if i == 0:
            fields.append(str(pcode))
        fields.append(num(value))
        last = i == len(params) - 1
        if not (last and method == 9812):
            fields.append(str(uom))
        if not last:
            fields.append(str(params[i + 1][0]))
    return fields


def make_pcs(db, units):
    lines = ["COORD_REF_SYS_CODE,COORD_REF_SYS_NAME,UOM_CODE,SOURCE_GEOGCRS_CODE,COORD_OP_CODE,"
             "COORD_OP_METHOD_CODE,SHOW_CRS,DEPRECATED,COORD_SYS_CODE,PARAMETER_CODE_1,PARAMETER_VALUE_1,"
             "PARAMETER_UOM_1,PARAMETER_CODE_2,..."]
    entries = []
    rows = db.execute(
        "select p.code, p.name, p.coordinate_system_code, p.geodetic_crs_code, p.conversion_code, p.deprecated "
        "from projected_crs p where p.auth_name = 'EPSG' and p.geodetic_crs_auth_name = 'EPSG' and "
        "p.conversion_auth_name = 'EPSG'").fetchall()
    for code, name, cs, gcs, conversion, deprecated in rows:
        entries.append((int(code), name, axis_unit(db, cs), gcs, conversion, deprecated, cs))
    for code, name, unit, gcs, conversion, deprecated, cs in sorted(entries):
        method, params = conversion_params(db, conversion)
        fields = param_fields(units, method, params)
        if fields is None:
            continue
        lines.append(",".join([str(code), csv_text(name), str(unit), str(gcs), str(conversion), str(method), "1",
                               str(deprecated), str(cs)] + fields))
    return lines


def zone_values(db, units, code):
    """the zone's method and parameters by EPSG parameter code, in metres and decimal degrees"""
    row = db.execute("select conversion_code from projected_crs where auth_name = 'EPSG' and code = ?",
                     (str(code),)).fetchone()
    if row is None:
        raise SystemExit("zone code %d is not in the EPSG data set" % code)
    conversion = row[0]
    method, params = conversion_params(db, conversion)
    values = {}
    for pcode, value, uom in params:
        kind = units.units.get(str(uom), ("", 0))[0]
        if kind == "angle":
            values[pcode] = units.degrees(value, uom)
        elif kind == "length":
            values[pcode] = units.metres(value, uom)
        else:
            values[pcode] = units.normalise(value, uom)[0]
    return method, values


def g10(value):
    text = "%.10g" % value
    return text if any(c in text for c in ".e") else text + ".0"


def make_zones(db, units):
    out = ["// Generated by scripts/make_epsg_tables.py from the EPSG data set; do not edit.",
           "// United States state-plane zones: EPSG code, zone name, false easting and northing (metres),",
           "// latitude of origin, central meridian and the standard parallels (southern first) or the scale",
           "// factor (degrees).",
           ""]

    def lcc_table(name, zones):
        out.append("static const StatePlaneZoneLCC %s[] = {" % name)
        for zone, code in zones:
            method, v = zone_values(db, units, code)
            if method not in (9802, 1051):
                raise SystemExit("zone %s %d is not a Lambert conformal conic with two parallels" % (zone, code))
            out.append('  {%d, "%s", %s, %s, %s, %s, %s, %s},' % (
                code, zone, g10(v[FE_FALSE]), g10(v[FN_FALSE]), g10(v[LAT_FALSE]), g10(v[LON_FALSE]),
                g10(min(v[PAR_1], v[PAR_2])), g10(max(v[PAR_1], v[PAR_2]))))
        out.append("  {0, nullptr, -1, -1, -1, -1, -1, -1},")
        out.append("};")
        out.append("")

    def tm_table(name, zones):
        out.append("static const StatePlaneZoneTM %s[] = {" % name)
        for zone, code in zones:
            method, v = zone_values(db, units, code)
            if method != 9807:
                raise SystemExit("zone %s %d is not a transverse Mercator" % (zone, code))
            out.append('  {%d, "%s", %s, %s, %s, %s, %s},' % (
                code, zone, g10(v[FALSE_E]), g10(v[FALSE_N]), g10(v[LAT_NATURAL]), g10(v[LON_NATURAL]),
                g10(v[SCALE_NATURAL])))
        out.append("  {0, nullptr, -1, -1, -1, -1, -1},")
        out.append("};")
        out.append("")

    tm27 = zone_list(ZONES_TM27)
    lcc_table("state_plane_lcc_nad27", zone_list(ZONES_LCC27))
    lcc_table("state_plane_lcc_nad83", zone_list(ZONES_LCC83))
    tm_table("state_plane_tm_nad27", tm27)
    tm_table("state_plane_tm_nad83", [(zone, code) for (zone, _), code in zip(tm27, TM83_CODES)])
    return out


def write(path, lines):
    with open(os.path.join(ROOT, path), "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def main():
    db = sqlite3.connect(DB)
    units = Units(db)
    os.makedirs(os.path.join(ROOT, "geo", "data"), exist_ok=True)
    write("geo/data/gcs.csv", make_gcs(db, units))
    write("geo/data/pcs.csv", make_pcs(db, units))
    write("geo/state_plane_zones.inc", make_zones(db, units))


if __name__ == "__main__":
    main()
