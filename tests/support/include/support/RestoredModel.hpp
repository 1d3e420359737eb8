// Whether a restored model is the model that was saved, judged by what the
// user sees of both: the SBML write (ids compared by the order in which the
// text defines them; metaids, spatial dimensions and the values the write
// leaves out as it wrote them), the display of the model, of every configuration set,
// variant and dose, every value the user can read of the sets and their
// options, the active set, the model's time unit and the substance its
// rates count in.  The tests of the host's save and restore and the edit
// fuzzer's periodic round trip share it.
#pragma once

#include <string>
#include <vector>

#include "support/ModelInvariant.hpp"

class OBInterface;
class TestHost;

namespace kstr::testing {

// The differences between a saved model and its restored copy, each as a
// breach naming what differs ("owner"), the saved model's answer
// ("expected") and the restored one's ("actual"); none when they agree.
// Printed text the displays produce stays in the host's log.
std::vector<InvariantBreach> compareRestoredModel(TestHost& host, OBInterface* saved, OBInterface* restored);

// Saves the model and restores it through the test host
// (TestHost::saveAndRestore) and compares the restored copy with it: adds
// the breaches of compareRestoredModel to breaches and answers the copy
// (the host keeps one reference on it), or adds one naming the error that
// the save or the restore raised and answers null.  The model is left as
// it was.  The edit driver's save-and-restore step (its RoundTrip), which
// goes on editing the copy.
OBInterface* restoreAndCompare(TestHost& host, OBInterface* model, std::vector<InvariantBreach>& breaches);

// Saves the model and restores it through the test host
// (TestHost::saveAndRestore), compares the restored copy with it and
// destroys the copy: the breaches of compareRestoredModel, or one naming
// the error that the save or the restore raised.  The model is left as it
// was.  Its signature is that of the edit driver's periodic check.
std::vector<InvariantBreach> checkSaveAndRestore(TestHost& host, OBInterface* model);

// The SBML text with every id the text defines replaced by its place in
// the order of definition ("#1", "#2", ...), wherever the text names it
// (attributes that name an id, names in formulas, and the id a metaid the
// write makes was made from: "repeatedAssignment_S1", "meta_k_2").  The
// local parameters of a kinetic law count as that law's own: its formula
// names them before any id of the whole text.
std::string idsByDefinitionOrder(const std::string& sbml);

}  // namespace kstr::testing
