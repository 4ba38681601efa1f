#define SQ(x) ((x) * (x))
#if defined(FUZZ) && FUZZ > 0 && (3 << 2) == 12
#define VALUE SQ(2)
#elif 0
#error never
#else
#define VALUE 1
#endif
#line 100 "renamed.fx"
#pragma warning(disable: 3206)
float k = VALUE;
#undef VALUE
#ifndef VALUE
int bits = (5 & 3) | (8 >> 1) ^ ~0;
#endif
