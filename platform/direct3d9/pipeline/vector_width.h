// The widest vectors the loops that choose at run time may use: sixteen float lanes (AVX-512 F,
// BW, DQ and VL, with the operating system saving their registers) or eight (AVX2). A build with
// AVX2 carries both; which one runs is decided once from the processor, so one binary runs
// anywhere its build level does, and a machine (or a tool such as valgrind) without AVX-512 runs
// the eight-lane loops.
#pragma once

namespace scanblur {
namespace pipeline {

// 16 or 8 with AVX2 in the build, else 0.
int RuntimeVectorLanes();

// Caps RuntimeVectorLanes at lanes (8 or 16) for the rest of the process, so that tests run the
// eight-lane loops on a processor that has the wider ones. Call it before drawing.
void LimitRuntimeVectorLanes(int lanes);

}  // namespace pipeline
}  // namespace scanblur
