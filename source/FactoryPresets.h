#pragma once

#include "Parameters.h"

#include <array>

// The factory programs, one per built-in impulse response; what each sets is
// in the parameter table.
inline constexpr int kNumPresets = 11;

// clang-format off
inline constexpr std::array<FactoryPreset, kNumPresets> kPresets {{
    // key             name            len   early damp   wet   shim  dly   str   pre  lf   hf     gain   tail  dec  dens  pres  drv   haas
    {"small_room",   "SMALL ROOM",   0.28f, 0.3f, 0.4f,  0.4f, 0.96f,0.18f,1.18f,21, 20,  20000, 2.427f,0.2f, 0.8f,0.35f,0.15f,0.05f,false},
    {"chamber",      "CHAMBER",      0.8f,  0.55f,0.55f, 0.6f, 0.0f, 0.57f,1.07f,39, 20,  19000, 3.388f,0.35f,2.2f,0.55f,0.25f,0.08f,false},
    {"spring",       "SPRING",       0.8f,  0.4f, 0.15f, 0.6f, 0.05f,0.0f, 2.18f,0,  20,  20000, 3.758f,0.3f, 2.8f,0.55f,0.25f,0.12f,false},
    {"ambiance",     "AMBIANCE",     0.4f,  0.6f, 0.5f,  0.76f,0.55f,0.57f,1.53f,76, 20,  12000, 3.508f,0.4f, 3.5f,0.65f,0.3f, 0.08f,true},
    {"plate",        "PLATE",        1.8f,  0.5f, 0.25f, 0.81f,0.39f,0.0f, 1.41f,0,  88,  18000, 3.631f,0.45f,4.5f,0.75f,0.35f,0.15f,false},
    {"tunnel",       "TUNNEL",       3.0f,  0.7f, 0.85f, 0.65f,0.42f,0.52f,1.02f,0,  20,  18000, 3.981f,0.6f, 8.0f,0.8f, 0.4f, 0.12f,true},
    {"concert_hall", "CONCERT HALL", 2.4f,  0.85f,0.75f, 0.65f,0.26f,0.43f,3.01f,9,  20,  15000, 2.57f, 0.65f,9.0f,0.85f,0.4f, 0.1f, true},
    {"cathedral",    "CATHEDRAL",    6.0f,  1.0f, 0.9f,  0.7f, 0.06f,0.87f,1.56f,75, 20,  7000,  2.786f,0.75f,12.f,0.9f, 0.45f,0.12f,true},
    {"dark_shimmer", "DARK SHIMMER", 4.0f,  0.9f, 0.8f,  0.75f,0.8f, 0.3f, 2.0f, 0,  20,  14000, 2.5f,  0.85f,18.f,0.95f,0.6f, 0.25f,true},
    {"big_tube",     "BIG TUBE",     5.0f,  0.8f, 0.7f,  0.61f,0.23f,0.44f,1.48f,0,  173, 17000, 2.483f,0.7f, 14.f,0.88f,0.45f,0.18f,true},
    {"everlasting",  "EVERLASTING",  8.0f,  1.0f, 0.95f, 0.8f, 0.8f, 0.5f, 3.0f, 0,  20,  10000, 2.512f,1.0f, 30.f,1.0f, 0.55f,0.2f, true},
}};
// clang-format on
