// SPDX-License-Identifier: MIT
#pragma once
// Run-time dispatch for the pixel loops: on x86-64 the compiler builds a loop marked
// FOTOCULL_CLONES once for AVX2 and once for the baseline, and the loader picks one for the
// machine; elsewhere (ARM has its vector unit in the baseline) it is built once.
// Every cloned loop keeps integer arithmetic only, so each clone gives the same bytes.
// The thread sanitizer instruments a clone's resolver, which the loader runs before the
// sanitizer's runtime is up, so the program would die on start: under it, one version.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define FOTOCULL_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define FOTOCULL_CLONES
#endif
