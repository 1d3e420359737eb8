// Random edits of one model through the test host: a byte format that
// chooses host operations (adds, "rename", "Name", texts, variant and dose
// references, "delete", "reorder", "copyobj", and any member of the edited
// classes the host language may use), its readable script form, and the
// driver that runs them and checks the model's name invariant after every
// step.  The fuzz target fuzz_modeledit and the replay test of its seed
// corpus share it.
//
// Byte format: a sequence of 4-byte steps [operation, target, x, y]; bytes
// after the last whole step are ignored and at most kMaxSteps 4-byte groups
// are read.  A first step whose operation byte is 240 or more is a start:
// [start, f1, f2, -] reads the SBML Test Suite file f1 and f2 choose
// (support/ModelEditObjects.hpp: startFileOf) with "sbmlread" and edits the
// read model, which is saved and restored at once; without a start (or
// when no file is found, or the read fails) the steps edit a new model "m".
//   operation  modulo 64, below the number of fixed operations: that one,
//              in the order of the `operations` table of
//              ModelEditDriver.cpp; any other byte: "member", the step
//              drawn from the class registry (support/ModelEditMembers.hpp:
//              x names the member, y its first argument, the groups after
//              the step its other arguments).  The fixed operations:
//              addcompartment, addspecies, addparameter, addreaction,
//              addkineticlaw, addrule, addevent, addvariant, adddose,
//              rename, setname ("Name"), setrate ("ReactionRate"),
//              setrule ("Rule"), setreaction ("Reaction"), settrigger,
//              seteventfcns, setcontent (variant "Content"), settarget
//              (dose "TargetName"), setduration, setvariables (a law's
//              "ParameterVariableNames"), delete, reorder, copyobj,
//              addcontent, setspeciesvariables, setreferencevariables,
//              addmodel (a sub-model), copymodel (a copy of the model,
//              compared reference by reference with it, then deleted),
//              addreactant, addproduct, rmreactant, setstoichiometry (one
//              value of "Stoichiometry" doubled) (new ones go before
//              "member", so that the seeds keep their meaning).
//              An operation byte of 192 or more takes its target beyond
//              the model's components: an even target byte t chooses the
//              run's object of no model t / 2 (modulo their number, in
//              the order of looseObjectWords(): a compartment "c2" holding
//              species "A" and "B", a species "A", a parameter "k", made on
//              first use), an odd one the edited model's configuration
//              object of class (t / 2) % 9 in the order of
//              configurationClasses() (the set, then its options), index
//              (t / 2) / 9 modulo that class's number of objects;
//   target     the object acted on: kind = target % 11 in the order model,
//              compartment, species, parameter (of the model), law
//              parameter, reaction, kinetic law, rule, event, variant,
//              dose; index = target / 11, modulo the number of objects of
//              that kind (in the model's own order, then its sub-models'
//              in theirs); a step whose kind has no object is skipped, and
//              so is "delete" of the model;
//   x, y       the operation's arguments, each an index into one of the
//              pools of ModelEditDriver.cpp (names, texts, laws, rule
//              types, variant entry kinds), modulo the pool's size; a text
//              index
//              past the fixed texts makes a text from x and y (a product,
//              a sum, a rule or a trigger of two references); "reorder"
//              takes x as a number (the rotation of the list, reversed
//              when x / size is odd), "copyobj" x as a target byte (the
//              new parent).
// The script form, one step a line, "#" starting a comment (at the start
// of a word):
//   sbmlread "l2v1/00048"     (only first; "-" for a start without file)
//   operation target x y
//   member target "label" argument...
// with target written "kind#index" (or "-" for the model),
// "loose:kind#index" or "config:Class#index", and x and y
// the pool entries themselves in double quotes (a number for "reorder",
// "kind#index" for "copyobj"), or "-" for 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/ModelInvariant.hpp"

class OBInterface;
class TestHost;

namespace kstr::testing {

constexpr size_t kMaxSteps = 64;

// A known open fault whose breaches do not fail a run while its switch is
// on: the run stops at the first such breach (what follows it in the
// sequence would only be its consequences).  The table lives in
// ModelEditDriver.cpp, one row per switch with the fault it stands for.
struct KnownFaultSwitch {
  const char* name;
  const char* fault;
};
const std::vector<KnownFaultSwitch>& knownFaultSwitches();
// The switches on for the test run: all of them, unless the environment
// variable KELBOR_MODELEDIT_STRICT is set (then none), or it names some,
// separated by commas (then only those are off).
std::set<std::string> switchesOnForTestRun();

struct ModelEditOutcome {
  // The step (0-based) that broke the invariant, the operation as a
  // script line, and the breaches; steps == steps run.
  size_t steps = 0;
  bool failed = false;
  size_t failedStep = 0;
  std::string failedOperation;
  std::vector<InvariantBreach> breaches;
  // Set when the run met breaches switches excuse (and stopped there,
  // unless they followed a save and restore): their names, each once,
  // joined by ",".
  std::string knownFault;
  // The script of the steps run (skipped ones left out).
  std::string script;
};

// A check of the model too slow to run after every step (the SBML write
// against the binding, support/WrittenBinding.hpp): its breaches.
using PeriodicCheck = std::function<std::vector<InvariantBreach>(TestHost& host, OBInterface* model)>;
constexpr size_t kPeriodicCheckEvery = 16;

// The save-and-restore step: saves the model with its tree, restores it
// into new objects and compares the two as the user sees them.  It answers
// the restored model (held by the host like a constructed one; null when
// the save or the restore failed) and adds what differs to breaches; the
// saved model is left as it was.
using RoundTrip =
    std::function<OBInterface*(TestHost& host, OBInterface* model, std::vector<InvariantBreach>& breaches)>;
constexpr size_t kRoundTripEvery = 12;

// Runs the steps the bytes encode on a new model "m" of the started host,
// checking after each step, and with the periodic check (when given) after
// every kPeriodicCheckEvery steps and after the last; the model is deleted
// at the end.  A breach of the periodic check fails the run at the step
// before it, named as that step with "(periodic check)".  With a round
// trip, every kRoundTripEvery steps the model is saved and restored, and
// the restored model takes the saved one's place (which is deleted) for
// the steps after; a difference (of what the user sees, or of what the
// components hold of a read: metaids, unset values, spatial dimensions) or
// a failed restore fails the run the same way, named with "(save and
// restore)" (differences switches excuse drop the restored copy, and the
// steps after edit the saved model).
ModelEditOutcome runModelEdits(TestHost& host, const uint8_t* data, size_t size,
                               const std::set<std::string>& switchesOn, const PeriodicCheck& periodic = {},
                               const RoundTrip& roundTrip = {});

// The bytes of a script; raises std::invalid_argument naming the line that
// names an unknown operation, kind or pool entry.
std::string encodeModelEdits(const std::string& script);

}  // namespace kstr::testing
