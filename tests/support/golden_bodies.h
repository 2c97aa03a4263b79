// The input-settings bodies the client must receive, written out in full.
#pragma once

namespace golden {

// Every event unbound.
inline constexpr const char* kZeroBody =
    R"({"GameEvents":{"evtCastSpell1":"","evtNormalCastSpell1":"","evtSelfCastSpell1":"",)"
    R"("evtSmartCastSpell1":"","evtSmartCastWithIndicatorSpell1":"",)"
    R"("evtSmartPlusSelfCastSpell1":"","evtSmartPlusSelfCastWithIndicatorSpell1":"",)"
    R"("evtCastSpell2":"","evtNormalCastSpell2":"","evtSelfCastSpell2":"",)"
    R"("evtSmartCastSpell2":"","evtSmartCastWithIndicatorSpell2":"",)"
    R"("evtSmartPlusSelfCastSpell2":"","evtSmartPlusSelfCastWithIndicatorSpell2":"",)"
    R"("evtCastSpell3":"","evtNormalCastSpell3":"","evtSelfCastSpell3":"",)"
    R"("evtSmartCastSpell3":"","evtSmartCastWithIndicatorSpell3":"",)"
    R"("evtSmartPlusSelfCastSpell3":"","evtSmartPlusSelfCastWithIndicatorSpell3":"",)"
    R"("evtCastSpell4":"","evtNormalCastSpell4":"","evtSelfCastSpell4":"",)"
    R"("evtSmartCastSpell4":"","evtSmartCastWithIndicatorSpell4":"",)"
    R"("evtSmartPlusSelfCastSpell4":"","evtSmartPlusSelfCastWithIndicatorSpell4":""}})";

// Smart cast with indicator on q, w, e and r.
inline constexpr const char* kDefaultBody =
    R"({"GameEvents":{"evtCastSpell1":"","evtNormalCastSpell1":"","evtSelfCastSpell1":"",)"
    R"("evtSmartCastSpell1":"","evtSmartCastWithIndicatorSpell1":"[q]",)"
    R"("evtSmartPlusSelfCastSpell1":"","evtSmartPlusSelfCastWithIndicatorSpell1":"",)"
    R"("evtCastSpell2":"","evtNormalCastSpell2":"","evtSelfCastSpell2":"",)"
    R"("evtSmartCastSpell2":"","evtSmartCastWithIndicatorSpell2":"[w]",)"
    R"("evtSmartPlusSelfCastSpell2":"","evtSmartPlusSelfCastWithIndicatorSpell2":"",)"
    R"("evtCastSpell3":"","evtNormalCastSpell3":"","evtSelfCastSpell3":"",)"
    R"("evtSmartCastSpell3":"","evtSmartCastWithIndicatorSpell3":"[e]",)"
    R"("evtSmartPlusSelfCastSpell3":"","evtSmartPlusSelfCastWithIndicatorSpell3":"",)"
    R"("evtCastSpell4":"","evtNormalCastSpell4":"","evtSelfCastSpell4":"",)"
    R"("evtSmartCastSpell4":"","evtSmartCastWithIndicatorSpell4":"[r]",)"
    R"("evtSmartPlusSelfCastSpell4":"","evtSmartPlusSelfCastWithIndicatorSpell4":""}})";

// Janna: smart q, indicator w, "]" for the normal cast of e, Shift+e to cast e on herself.
inline constexpr const char* kJannaBody =
    R"({"GameEvents":{"evtCastSpell1":"","evtNormalCastSpell1":"","evtSelfCastSpell1":"",)"
    R"("evtSmartCastSpell1":"[q]","evtSmartCastWithIndicatorSpell1":"",)"
    R"("evtSmartPlusSelfCastSpell1":"","evtSmartPlusSelfCastWithIndicatorSpell1":"",)"
    R"("evtCastSpell2":"","evtNormalCastSpell2":"","evtSelfCastSpell2":"",)"
    R"("evtSmartCastSpell2":"","evtSmartCastWithIndicatorSpell2":"[w]",)"
    R"("evtSmartPlusSelfCastSpell2":"","evtSmartPlusSelfCastWithIndicatorSpell2":"",)"
    R"("evtCastSpell3":"","evtNormalCastSpell3":"[]]","evtSelfCastSpell3":"[Shift][e]",)"
    R"("evtSmartCastSpell3":"[e]","evtSmartCastWithIndicatorSpell3":"",)"
    R"("evtSmartPlusSelfCastSpell3":"","evtSmartPlusSelfCastWithIndicatorSpell3":"",)"
    R"("evtCastSpell4":"","evtNormalCastSpell4":"","evtSelfCastSpell4":"",)"
    R"("evtSmartCastSpell4":"[r]","evtSmartCastWithIndicatorSpell4":"",)"
    R"("evtSmartPlusSelfCastSpell4":"","evtSmartPlusSelfCastWithIndicatorSpell4":""}})";

// The built-in Janna profile written into a profiles file, in another order and letter case:
// it must give kJannaBody.
inline constexpr const char* kJannaFile = R"({
  "profiles": {
    "JANNA": {
      "evtSmartCastSpell4": "[r]",
      "evtSmartCastSpell1": "[q]",
      "evtSmartCastWithIndicatorSpell2": "[w]",
      "evtNormalCastSpell3": "[]]",
      "evtSelfCastSpell3": "[Shift][e]",
      "evtSmartCastSpell3": "[e]"
    }
  }
}
)";

}  // namespace golden
