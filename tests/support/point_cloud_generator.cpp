#include "tests/support/point_cloud_generator.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

const F64 pi = 3.14159265358979323846;
// metres that light travels, there and back, in one picosecond: converts ranges to waveform locations
const F64 metres_per_picosecond = 0.000149896229;
// pulses per second of the scanner and seconds between two strips (the aircraft turns)
const F64 pulse_period = 0.00001;
const F64 turn_seconds = 60.0;
// bytes of one waveform packet: 256 samples of 8 bits each
const U32 wave_packet_bytes = 256;

bool is_extended(U8 point_type) { return point_type >= 6; }
bool has_gps_time(U8 point_type) { return point_type != 0 && point_type != 2; }
bool has_rgb(U8 point_type)
{
  return point_type == 2 || point_type == 3 || point_type == 5 || point_type == 7 || point_type == 8 ||
         point_type == 10;
}
bool has_nir(U8 point_type) { return point_type == 8 || point_type == 10; }
bool has_wave_packet(U8 point_type)
{
  return point_type == 4 || point_type == 5 || point_type == 9 || point_type == 10;
}

F64 round_to_centimetre(F64 value) { return std::floor(value * 100.0 + 0.5) / 100.0; }

I32 round_half_away(F64 value) { return static_cast<I32>(value < 0.0 ? value - 0.5 : value + 0.5); }

// Surfaces a return can come from; they set classification, intensity and colour.
enum class Surface
{
  ground,
  grass,
  low_vegetation,
  vegetation,
  roof,
  wall,
  noise
};

struct Building
{
  F64 x0, y0, x1, y1;  // footprint
  F64 ground;          // terrain height at the centre
  F64 eave;            // roof edge above ground
  F64 rise;            // ridge above the eave; 0 for a flat roof
  bool ridge_along_x;
  U16 colour[3];
};

struct Tree
{
  F64 x, y, crown_radius, height;
};

struct Stand
{
  F64 x, y, radius;
  std::vector<Tree> trees;
};

// The landscape under the survey: gently sloping, undulating terrain with buildings and tree stands.
class Scene
{
public:
  Scene(const GeneratorOptions& options, F64 size, GeneratorRandom& random)
      : min_x(options.min_x), min_y(options.min_y), size(size), base(options.base_elevation)
  {
    slope_x = random.uniform(-0.03, 0.03);
    slope_y = random.uniform(-0.03, 0.03);
    hill_height = random.uniform(1.0, 4.0);
    hill_length_x = random.uniform(150.0, 400.0);
    hill_length_y = random.uniform(150.0, 400.0);
    // an area too small for objects stays bare terrain
    if (size >= 60.0)
    {
      const F64 area = size * size;
      const U32 building_count = std::max(1u, static_cast<U32>(area / 6000.0));
      const U32 stand_count = std::max(1u, static_cast<U32>(area / 8000.0));
      for (U32 i = 0; i < building_count; i++) place_building(random);
      for (U32 i = 0; i < stand_count; i++) place_stand(random);
    }
    index_objects();
  }
  // the grid holds pointers into the object lists
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // the buildings and stands that may hold the point, from a coarse grid over the area
  const std::vector<const Building*>& buildings_near(F64 x, F64 y) const { return cells[cell_of(x, y)].buildings; }
  const std::vector<const Stand*>& stands_near(F64 x, F64 y) const { return cells[cell_of(x, y)].stands; }

  F64 terrain(F64 x, F64 y) const
  {
    const F64 u = x - min_x;
    const F64 v = y - min_y;
    return base + slope_x * u + slope_y * v +
           hill_height * std::sin(2.0 * pi * u / hill_length_x) * std::sin(2.0 * pi * v / hill_length_y);
  }

  std::vector<Building> buildings;
  std::vector<Stand> stands;

private:
  void place_building(GeneratorRandom& random)
  {
    for (int attempt = 0; attempt < 20; attempt++)
    {
      Building b;
      const F64 width = random.uniform(10.0, 25.0);
      const F64 depth = random.uniform(8.0, 20.0);
      b.x0 = min_x + random.uniform(5.0, size - 5.0 - width);
      b.y0 = min_y + random.uniform(5.0, size - 5.0 - depth);
      b.x1 = b.x0 + width;
      b.y1 = b.y0 + depth;
      b.ground = terrain(0.5 * (b.x0 + b.x1), 0.5 * (b.y0 + b.y1));
      b.eave = random.uniform(4.0, 10.0);
      b.rise = random.below(2) ? random.uniform(2.0, 5.0) : 0.0;
      b.ridge_along_x = width > depth;
      const bool red = random.below(2) != 0;
      b.colour[0] = red ? 160 : 120;
      b.colour[1] = red ? 64 : 120;
      b.colour[2] = red ? 52 : 124;
      if (!overlaps_anything(b.x0 - 4.0, b.y0 - 4.0, b.x1 + 4.0, b.y1 + 4.0))
      {
        buildings.push_back(b);
        return;
      }
    }
  }

  void place_stand(GeneratorRandom& random)
  {
    for (int attempt = 0; attempt < 20; attempt++)
    {
      Stand s;
      s.radius = random.uniform(8.0, 22.0);
      s.x = min_x + random.uniform(s.radius, size - s.radius);
      s.y = min_y + random.uniform(s.radius, size - s.radius);
      if (overlaps_anything(s.x - s.radius - 4.0, s.y - s.radius - 4.0, s.x + s.radius + 4.0, s.y + s.radius + 4.0))
      {
        continue;
      }
      // one tree for every 20 square metres, anywhere inside the stand's circle
      const U32 tree_count = 1 + static_cast<U32>(pi * s.radius * s.radius / 20.0);
      for (U32 i = 0; i < tree_count; i++)
      {
        const F64 r = s.radius * std::sqrt(random.uniform());
        const F64 a = 2.0 * pi * random.uniform();
        s.trees.push_back(
            {s.x + r * std::cos(a), s.y + r * std::sin(a), random.uniform(1.5, 4.0), random.uniform(8.0, 24.0)});
      }
      stands.push_back(s);
      return;
    }
  }

  bool overlaps_anything(F64 x0, F64 y0, F64 x1, F64 y1) const
  {
    for (const Building& b : buildings)
    {
      if (x0 < b.x1 && b.x0 < x1 && y0 < b.y1 && b.y0 < y1) return true;
    }
    for (const Stand& s : stands)
    {
      if (x0 < s.x + s.radius && s.x - s.radius < x1 && y0 < s.y + s.radius && s.y - s.radius < y1) return true;
    }
    return false;
  }

  // Files every building (with its walls) and stand under the grid cells its box touches, so that
  // a pulse looks at a few objects only, however large the area.
  void index_objects()
  {
    cells_per_side = std::max<U32>(1, std::min<U32>(1000, static_cast<U32>(size / cell_size) + 1));
    cells.assign(static_cast<size_t>(cells_per_side) * cells_per_side, Cell());
    for (const Building& b : buildings)
    {
      for_cells(b.x0 - 0.5, b.y0 - 0.5, b.x1 + 0.5, b.y1 + 0.5, [&](Cell& c) { c.buildings.push_back(&b); });
    }
    for (const Stand& s : stands)
    {
      for_cells(s.x - s.radius, s.y - s.radius, s.x + s.radius, s.y + s.radius,
                [&](Cell& c) { c.stands.push_back(&s); });
    }
  }

  template <typename Action>
  void for_cells(F64 x0, F64 y0, F64 x1, F64 y1, Action action)
  {
    const U32 i0 = cell_column(x0 - min_x), i1 = cell_column(x1 - min_x);
    const U32 j0 = cell_column(y0 - min_y), j1 = cell_column(y1 - min_y);
    for (U32 j = j0; j <= j1; j++)
    {
      for (U32 i = i0; i <= i1; i++) action(cells[static_cast<size_t>(j) * cells_per_side + i]);
    }
  }

  U32 cell_column(F64 offset) const
  {
    const F64 k = std::floor(offset / cell_size);
    if (!(k > 0.0)) return 0;
    return k >= cells_per_side - 1 ? cells_per_side - 1 : static_cast<U32>(k);
  }

  size_t cell_of(F64 x, F64 y) const
  {
    return static_cast<size_t>(cell_column(y - min_y)) * cells_per_side + cell_column(x - min_x);
  }

  struct Cell
  {
    std::vector<const Building*> buildings;
    std::vector<const Stand*> stands;
  };
  std::vector<Cell> cells;
  U32 cells_per_side = 1;
  F64 cell_size = 50.0;

  F64 min_x, min_y, size, base;
  F64 slope_x = 0.0, slope_y = 0.0, hill_height = 0.0, hill_length_x = 1.0, hill_length_y = 1.0;
};

// Where and when one pulse is fired, from the flight geometry.
struct Pulse
{
  F64 x, y;     // where the beam meets the terrain
  F64 angle;    // scan angle in radians, positive to the east of the flight line
  F64 strip_x;  // the flight line under the aircraft
  F64 gps_time;
  U16 point_source_ID;
  U8 strip;
  U8 channel;  // the scanner alternates its two channels line by line
  bool scan_direction_flag;
  bool edge_of_flight_line;
  bool inside;  // false when the beam misses the survey area (no returns are recorded)
};

// Parallel north-south strips over the square area, flown alternately north- and southbound by a
// zigzag scanner. When one pass over all strips does not give enough points, the next pass flies
// strips shifted by half a strip spacing, with the next point source IDs.
class Survey
{
public:
  Survey(const GeneratorOptions& options, F64 size, U64 pulses_per_pass)
      : min_x(options.min_x), min_y(options.min_y), size(size), strips(std::max(1u, std::min(options.strips, 200u)))
  {
    pulses_per_strip = std::max<U64>(1, pulses_per_pass / strips);
    this->pulses_per_pass = pulses_per_strip * strips;
    spacing = size / strips;
    // swaths overlap their neighbours by a fifth of the spacing
    height = std::max(300.0, 1.65 * spacing);
    max_angle = std::atan(0.6 * spacing / height);
    const F64 swath = 2.0 * 0.6 * spacing;
    pulses_per_line =
        std::max<U64>(1, static_cast<U64>(std::sqrt(pulses_per_strip * swath / std::max(size, 0.01)) + 0.5));
    lines_per_strip = (pulses_per_strip + pulses_per_line - 1) / pulses_per_line;
    start_time = is_extended(options.point_type) ? 331234567.0 : 356012.0;
  }

  U64 pass_size() const { return pulses_per_pass; }

  Pulse pulse(U64 index) const
  {
    const U64 pass = index / pulses_per_pass;
    const U64 local = index % pulses_per_pass;
    const U64 strip = local / pulses_per_strip;
    const U64 k = local % pulses_per_strip;
    const U64 line = k / pulses_per_line;
    const U64 j = k % pulses_per_line;
    Pulse p;
    p.strip = static_cast<U8>(strip);
    p.point_source_ID = static_cast<U16>(1 + strip + strips * pass);
    p.strip_x = min_x + (strip + 0.5 + 0.5 * (pass % 2)) * spacing;
    p.scan_direction_flag = (line % 2) == 0;
    p.edge_of_flight_line = (j + 1 == pulses_per_line);
    p.channel = static_cast<U8>(line % 2);
    F64 u = (j + 0.5) / pulses_per_line;
    if (!p.scan_direction_flag) u = 1.0 - u;
    p.angle = (2.0 * u - 1.0) * max_angle;
    p.x = p.strip_x + height * std::tan(p.angle);
    const F64 along = (line + (j + 0.5) / pulses_per_line) / lines_per_strip * size;
    p.y = (strip % 2 == 0) ? min_y + along : min_y + size - along;
    p.gps_time = start_time + index * pulse_period + (pass * strips + strip) * turn_seconds;
    p.inside = p.x >= min_x && p.x < min_x + size && p.y >= min_y && p.y < min_y + size;
    return p;
  }

private:
  F64 min_x, min_y, size;
  U32 strips;
  U64 pulses_per_strip = 1, pulses_per_pass = 1, pulses_per_line = 1, lines_per_strip = 1;
  F64 spacing = 1.0, height = 300.0, max_angle = 0.3, start_time = 0.0;
};

// One return of a pulse before it becomes a GeneratedPoint.
struct Echo
{
  F64 z;
  Surface surface;
};

// Planted noise: the pulse that carries it and its height relative to the terrain.
struct Noise
{
  U64 pulse;
  F64 dz;
};

class Generator
{
public:
  Generator(const GeneratorOptions& options, F64 size)
      : options(options), size(size), scene_random(options.seed ^ 0x5CE9Eu), scene(options, size, scene_random)
  {
    max_returns = is_extended(options.point_type) ? 7 : 5;
    if (options.noise_points >= 0)
    {
      noise_count = static_cast<U32>(options.noise_points);
    }
    else
    {
      noise_count = options.point_count < 100 ? 0 : 2 + options.point_count / 5000;
    }
  }

  // Fires pulses until `limit` returns are made (or, with `out` null, only counts the returns that
  // one pass of `pulses_per_pass` pulses gives). Returns the number of returns made.
  U64 run(U64 pulses_per_pass, std::vector<GeneratedPoint>* out)
  {
    const Survey survey(options, size, pulses_per_pass);
    const std::vector<Noise> noise = plant_noise(survey);
    GeneratorRandom random(options.seed);
    const U64 limit = options.point_count;
    U64 made = 0;
    size_t next_noise = 0;
    Echo echoes[16];
    for (U64 index = 0;; index++)
    {
      if (out == nullptr && index == survey.pass_size()) break;
      if (out != nullptr && made >= limit) break;
      // a whole pass without a single return: the area is too small to hit, give up
      if (index >= survey.pass_size() && index % survey.pass_size() == 0 && made == 0) break;
      const Pulse pulse = survey.pulse(index);
      const bool is_noise = next_noise < noise.size() && noise[next_noise].pulse == index;
      if (!pulse.inside)
      {
        if (is_noise) next_noise++;
        continue;
      }
      const F64 ground = scene.terrain(pulse.x, pulse.y);
      U32 count;
      if (is_noise)
      {
        echoes[0] = {ground + noise[next_noise].dz, Surface::noise};
        count = 1;
        next_noise++;
      }
      else
      {
        count = trace(pulse, ground, random, echoes);
      }
      if (out == nullptr)
      {
        made += count;
        continue;
      }
      if (made + count > limit) count = static_cast<U32>(limit - made);
      for (U32 r = 0; r < count; r++)
      {
        out->push_back(make_point(pulse, static_cast<U32>(index), ground, echoes, r, count, random));
      }
      made += count;
    }
    return made;
  }

private:
  // Chooses the pulses that carry planted noise: spread evenly over the first pass, each at least
  // 30 metres from every other planted return so that each one stays alone in its neighbourhood.
  std::vector<Noise> plant_noise(const Survey& survey) const
  {
    std::vector<Noise> noise;
    if (noise_count == 0) return noise;
    GeneratorRandom random(options.seed ^ 0xA5A5u);
    // the last pulses of a pass may fall beyond the requested count: plant in the first 95 percent
    const U64 stride = std::max<U64>(1, survey.pass_size() * 95 / 100 / noise_count);
    std::vector<std::array<F64, 3>> positions;
    for (U32 i = 0; i < noise_count; i++)
    {
      for (int attempt = 0; attempt < 64; attempt++)
      {
        const U64 index = i * stride + random.below(static_cast<U32>(stride));
        if (index >= survey.pass_size()) break;
        const Pulse pulse = survey.pulse(index);
        if (!pulse.inside) continue;
        // half of them birds or haze far above the canopy, half multipath returns below the ground
        const F64 dz = (i % 2 == 0) ? random.uniform(45.0, 120.0) : -random.uniform(20.0, 50.0);
        const F64 z = scene.terrain(pulse.x, pulse.y) + dz;
        const F64 x = pulse.x - dz * std::tan(pulse.angle);
        bool alone = true;
        for (const std::array<F64, 3>& p : positions)
        {
          const F64 dx = p[0] - x, dy = p[1] - pulse.y, dd = p[2] - z;
          if (dx * dx + dy * dy + dd * dd < 900.0) alone = false;
        }
        if (!alone) continue;
        if (!noise.empty() && noise.back().pulse >= index) continue;
        positions.push_back({x, pulse.y, z});
        noise.push_back({index, dz});
        break;
      }
    }
    return noise;
  }

  // Follows one pulse into the scene and records its returns from top to bottom.
  U32 trace(const Pulse& pulse, F64 ground, GeneratorRandom& random, Echo* echoes) const
  {
    for (const Building* building : scene.buildings_near(pulse.x, pulse.y))
    {
      const Building& b = *building;
      if (pulse.x >= b.x0 && pulse.x < b.x1 && pulse.y >= b.y0 && pulse.y < b.y1)
      {
        const F64 roof = roof_height(b, pulse.x, pulse.y);
        const F64 edge = std::min(std::min(pulse.x - b.x0, b.x1 - pulse.x), std::min(pulse.y - b.y0, b.y1 - pulse.y));
        echoes[0] = {roof, Surface::roof};
        if (edge < 0.4)
        {
          // the footprint straddles the roof edge: part of the beam reaches the ground
          echoes[1] = {ground, Surface::ground};
          return 2;
        }
        return 1;
      }
      if (pulse.x >= b.x0 - 0.3 && pulse.x < b.x1 + 0.3 && pulse.y >= b.y0 - 0.3 && pulse.y < b.y1 + 0.3)
      {
        echoes[0] = {ground + random.uniform(0.2, b.eave), Surface::wall};
        return 1;
      }
    }
    for (const Stand* stand : scene.stands_near(pulse.x, pulse.y))
    {
      const Stand& s = *stand;
      const F64 sx = pulse.x - s.x, sy = pulse.y - s.y;
      if (sx * sx + sy * sy >= s.radius * s.radius) continue;
      F64 top = -1.0;
      for (const Tree& t : s.trees)
      {
        const F64 tx = pulse.x - t.x, ty = pulse.y - t.y;
        const F64 d2 = (tx * tx + ty * ty) / (t.crown_radius * t.crown_radius);
        if (d2 < 1.0) top = std::max(top, t.height * (1.0 - 0.35 * d2));
      }
      if (top > 0.0) return canopy(ground, top, random, echoes);
      return low_cover(ground, 0.3, random, echoes);
    }
    return low_cover(ground, 0.05, random, echoes);
  }

  // A pulse into a tree crown: up to 5 (legacy types) or 7, rarely 9 (LAS 1.4 types) returns from
  // the crown top down through the branches to the ground or the undergrowth.
  U32 canopy(F64 ground, F64 top, GeneratorRandom& random, Echo* echoes) const
  {
    U32 n = 1 + random.below(max_returns);
    if (max_returns > 5 && random.below(16) == 0) n = 8 + random.below(2);
    echoes[0] = {ground + top, Surface::vegetation};
    if (n == 1) return 1;
    // most last returns reach the ground, the others end in the undergrowth
    const F64 last = random.below(4) != 0 ? ground : ground + random.uniform(0.2, 1.8);
    echoes[n - 1] = {last, last == ground ? Surface::ground : Surface::low_vegetation};
    for (U32 k = 1; k + 1 < n; k++)
    {
      const F64 z = ground + top - (ground + top - last) * (k - 1 + random.uniform(0.2, 0.8)) / (n - 1);
      echoes[k] = {z, Surface::vegetation};
    }
    return n;
  }

  // Open ground: with the given probability grass or shrubs give a first return above the ground.
  U32 low_cover(F64 ground, F64 probability, GeneratorRandom& random, Echo* echoes) const
  {
    if (random.uniform() < probability)
    {
      echoes[0] = {ground + random.uniform(0.2, 1.2), Surface::grass};
      echoes[1] = {ground, Surface::ground};
      return 2;
    }
    echoes[0] = {ground, Surface::ground};
    return 1;
  }

  static F64 roof_height(const Building& b, F64 x, F64 y)
  {
    F64 z = b.ground + b.eave;
    if (b.rise > 0.0)
    {
      // gable roof: highest along the middle line of the footprint
      const F64 t = b.ridge_along_x ? std::fabs(2.0 * (y - b.y0) / (b.y1 - b.y0) - 1.0)
                                    : std::fabs(2.0 * (x - b.x0) / (b.x1 - b.x0) - 1.0);
      z += b.rise * (1.0 - t);
    }
    return z;
  }

  static U8 classify(Surface surface, F64 height_above_ground)
  {
    switch (surface)
    {
    case Surface::ground: return 2;
    case Surface::grass: return 3;
    case Surface::low_vegetation: return height_above_ground < 0.5 ? 3 : 4;
    case Surface::vegetation: return height_above_ground < 0.5 ? 3 : (height_above_ground < 2.0 ? 4 : 5);
    case Surface::roof: return 6;
    case Surface::wall:
    case Surface::noise: return 1;
    }
    return 1;
  }

  GeneratedPoint make_point(const Pulse& pulse, U32 index, F64 ground, const Echo* echoes, U32 r, U32 count,
                            GeneratorRandom& random) const
  {
    const U8 type = options.point_type;
    const Echo& echo = echoes[r];
    const F64 above = echo.z - ground;
    GeneratedPoint p;
    // the return lies on the beam, which leans towards the flight line above the ground
    p.x = round_to_centimetre(pulse.x - above * std::tan(pulse.angle));
    p.y = round_to_centimetre(pulse.y);
    p.z = round_to_centimetre(echo.z);
    p.return_number = static_cast<U8>(r + 1);
    p.number_of_returns = static_cast<U8>(count);
    p.classification = classify(echo.surface, above);
    p.planted_noise = echo.surface == Surface::noise;
    p.pulse = index;
    p.scan_direction_flag = pulse.scan_direction_flag;
    p.edge_of_flight_line = pulse.edge_of_flight_line;
    p.point_source_ID = pulse.point_source_ID;
    p.user_data = pulse.strip;
    p.keypoint_flag = echo.surface == Surface::ground && count == 1 && random.below(64) == 0;
    const F64 degrees = pulse.angle * 180.0 / pi;
    if (is_extended(type))
    {
      p.scan_angle = static_cast<I16>(round_half_away(degrees / 0.006));
      const I32 rank = round_half_away(static_cast<F32>(p.scan_angle) * 0.006f);
      p.scan_angle_rank = static_cast<I8>(std::max(-128, std::min(127, rank)));
      p.scanner_channel = pulse.channel;
      p.overlap_flag = std::fabs(pulse.x - pulse.strip_x) > 0.5 * size / std::max(1u, options.strips);
    }
    else
    {
      p.scan_angle_rank = static_cast<I8>(round_half_away(degrees));
    }
    if (has_gps_time(type)) p.gps_time = pulse.gps_time;
    p.intensity = intensity(echo.surface, r, count, random);
    if (has_rgb(type)) colour(echo.surface, pulse.x, pulse.y, random, p.rgb);
    if (!has_nir(type)) p.rgb[3] = 0;
    if (has_wave_packet(type))
    {
      p.wave_packet_index = 1;
      p.wave_offset = static_cast<U64>(index) * wave_packet_bytes;
      p.wave_size = wave_packet_bytes;
      const F64 range = (echoes[0].z - echo.z) / std::cos(pulse.angle);
      p.wave_location = static_cast<F32>(1000.0 + range / metres_per_picosecond);
      p.wave_xt = static_cast<F32>(std::sin(pulse.angle) * metres_per_picosecond);
      p.wave_yt = 0.0f;
      p.wave_zt = static_cast<F32>(-std::cos(pulse.angle) * metres_per_picosecond);
    }
    extra_bytes(above, random, p.extra_bytes);
    return p;
  }

  U16 intensity(Surface surface, U32 r, U32 count, GeneratorRandom& random) const
  {
    F64 base = 900.0;
    switch (surface)
    {
    case Surface::ground: base = 900.0; break;
    case Surface::grass: base = 700.0; break;
    case Surface::low_vegetation: base = 450.0; break;
    case Surface::vegetation: base = 500.0; break;
    case Surface::roof: base = 1400.0; break;
    case Surface::wall: base = 800.0; break;
    case Surface::noise: base = 250.0; break;
    }
    // later returns carry what is left of the pulse's energy
    const F64 share = count > 1 ? 1.0 / std::sqrt(static_cast<F64>(r + 1)) : 1.0;
    const F64 value = base * share * random.uniform(0.8, 1.2);
    return static_cast<U16>(std::min(65535.0, value));
  }

  // 16-bit colours of the surface, with a little texture on natural ones
  void colour(Surface surface, F64 x, F64 y, GeneratorRandom& random, U16* rgb) const
  {
    U16 c[4] = {110, 92, 60, 100};
    switch (surface)
    {
    case Surface::ground: break;
    case Surface::grass:
      c[0] = 96;
      c[1] = 140;
      c[2] = 64;
      c[3] = 180;
      break;
    case Surface::low_vegetation:
    case Surface::vegetation:
      c[0] = 52;
      c[1] = 118;
      c[2] = 44;
      c[3] = 210;
      break;
    case Surface::wall:
      c[0] = 200;
      c[1] = 190;
      c[2] = 170;
      c[3] = 90;
      break;
    case Surface::noise:
      c[0] = 250;
      c[1] = 250;
      c[2] = 250;
      c[3] = 40;
      break;
    case Surface::roof:
      for (const Building* building : scene.buildings_near(x, y))
      {
        const Building& b = *building;
        if (x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1)
        {
          c[0] = b.colour[0];
          c[1] = b.colour[1];
          c[2] = b.colour[2];
        }
      }
      c[3] = 60;
      break;
    }
    const bool natural = surface == Surface::ground || surface == Surface::grass ||
                         surface == Surface::low_vegetation || surface == Surface::vegetation;
    for (int i = 0; i < 4; i++)
    {
      const U32 texture = natural ? random.below(24) : 12;
      rgb[i] = static_cast<U16>((c[i] + texture - 12) * 256);
    }
  }

  // Extra bytes: height above ground (I16, centimetres) in the first two, an echo width (U8) in the
  // third (or the only one), and arbitrary bytes in the rest.
  void extra_bytes(F64 above, GeneratorRandom& random, std::vector<U8>& bytes) const
  {
    const U16 n = options.extra_bytes;
    if (n == 0) return;
    bytes.assign(n, 0);
    const U8 echo_width = static_cast<U8>(30 + random.below(50));
    if (n == 1)
    {
      bytes[0] = echo_width;
      return;
    }
    const I32 centimetres = std::max(-32768, std::min(32767, round_half_away(above * 100.0)));
    const U16 stored = static_cast<U16>(static_cast<I16>(centimetres));
    bytes[0] = static_cast<U8>(stored & 0xFF);
    bytes[1] = static_cast<U8>(stored >> 8);
    if (n >= 3) bytes[2] = echo_width;
    for (U16 i = 3; i < n; i++) bytes[i] = static_cast<U8>(random.next15() & 0xFF);
  }

  const GeneratorOptions& options;
  F64 size;
  GeneratorRandom scene_random;
  Scene scene;
  U32 max_returns = 5;
  U32 noise_count = 0;
};

}  // namespace

U8 generator_version_minor(U8 point_type)
{
  if (point_type <= 3) return 2;
  if (point_type <= 5) return 3;
  return 4;
}

U16 generator_record_length(U8 point_type, U16 extra_bytes)
{
  static const U16 minimum[11] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};
  if (point_type > 10) return 0;
  const U32 length = minimum[point_type] + static_cast<U32>(extra_bytes);
  return length > 65535 ? 0 : static_cast<U16>(length);
}

std::vector<GeneratedPoint> generate_point_cloud(const GeneratorOptions& options)
{
  std::vector<GeneratedPoint> points;
  if (options.point_count == 0 || generator_record_length(options.point_type, options.extra_bytes) == 0) return points;
  const F64 density = options.density > 0.0 ? options.density : 4.0;
  const F64 size = options.extent > 0.0 ? options.extent : std::sqrt(options.point_count / density);
  Generator generator(options, size);
  // a first, counting pass measures how many returns a pulse gives over this scene, so that the
  // pulses of one pass cover the whole area with about the requested number of points
  const U64 trial_pulses = options.point_count;
  const U64 trial_returns = generator.run(trial_pulses, nullptr);
  U64 pulses = trial_pulses;
  if (trial_returns > 0)
    pulses = std::max<U64>(
        1, static_cast<U64>(trial_pulses * (options.point_count / static_cast<F64>(trial_returns)) * 1.01));
  points.reserve(options.point_count);
  generator.run(pulses, &points);
  return points;
}
