// One round of nvx serve: the whole list probed once with the library's list probe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nvx.h"
#include "serve_state.h"

namespace nvx::tool {

struct RoundSettings {
    int32_t tries = 1;
    uint32_t timeout_ms = 1000;
    uint32_t interval_ms = 1;
    int32_t in_flight = 0;
    int32_t probe_with = NVX_PROBE_WITH_AUTO;
    int32_t family = NVX_FAMILY_IPV4_FIRST;  // where names are probed (-4, -6)
    std::string community;                   // empty: the library's probe community
};

class RoundRunner {
  public:
    // stopper ends a running round early (its results are then not counted).
    RoundRunner(const RoundSettings& settings, NVX_ProbeStopper* stopper)
        : settings_(settings), stopper_(stopper) {}

    // Probes every target once; *results gets one result per target, in order. false
    // when the round was stopped or the library could not run the list at all.
    bool Run(const ServeTargets& targets, std::vector<RoundResult>* results);

  private:
    RoundSettings settings_;
    NVX_ProbeStopper* stopper_;
    std::vector<const char*> texts_;
    std::vector<NVX_ProbeResultEx> raw_;
};

}  // namespace nvx::tool
