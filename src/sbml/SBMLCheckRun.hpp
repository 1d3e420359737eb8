// Running libSBML's consistency check of a document as planned
// (SBMLCheckPlan.hpp).
#pragma once

#include "sbml/SBMLForward.hpp"

namespace kstr::sbml {

struct CheckPlan;

// Runs libSBML's check of the categories the plan runs on the document, on
// the large stack when asked (SBMLLargeStack.hpp).  It is libSBML's one
// check of the document, unless the plan runs the general checks without
// the check of function definitions that call themselves: libSBML leaves
// out whole categories only, so the categories then run in three steps in
// libSBML's order (the identifier checks; the general checks, the rules of
// the document's packages among them, with libSBML's own checks but that
// one; the rest), each step only where libSBML's check would have gone on
// past the one before.  A plan that runs no category checks nothing.
void runPlannedChecks(SBMLDocument& document, const CheckPlan& plan, bool largeStack);

}  // namespace kstr::sbml
