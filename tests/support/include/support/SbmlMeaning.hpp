// What an SBML level 1 or 2 model means to a simulator, compared between two
// documents (a file and what the engine wrote of it): compartments, species
// (the initial amount in SI units, and whether the species' symbol stands
// for an amount or a concentration), global and local parameters, reactions
// (net stoichiometry, the species that take part unchanged), the value of every
// kinetic law, rule, event trigger and event assignment at random points of
// the model's state, and every unit as SI factor and dimension.  Only for
// targets that link libSBML (kelbor_sbml_meaning).
#pragma once

#include <sbml/SBMLTypes.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace sbmlmeaning {

// A math tree that cannot be evaluated: a name that denotes nothing, a call
// of a function the document does not define, a delay.
struct MathError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The value of a name in a math tree; throws MathError when it has none.
using NameValue = std::function<double(const std::string& name)>;

// The value of a MathML tree, with the document's function definitions
// (model) applied to their arguments, MathML's meaning of every operator
// (n-ary relations are chains, logical values are 0 and 1) and time given
// by the name "time".
double evaluate(const ASTNode& math, const NameValue& value, const Model& model);

// True when the tree calls one of the model's function definitions.
bool callsFunctionDefinition(const ASTNode& math, const Model& model);

// A unit as a simulator sees it: the factor to SI and the exponent of each
// SI base kind (dimensionless left out); none when the element has no
// units.
struct SIUnit {
  bool none = true;
  double factor = 1.0;
  std::map<std::string, int> dimension;
};
SIUnit siUnitOf(const UnitDefinition* derived);
std::string describe(const SIUnit& unit);
bool sameUnit(const SIUnit& a, const SIUnit& b);

// The values a document gives at t=0, from its own numbers and math trees
// alone (evaluate above; nothing of the engine): each compartment's size,
// where an initial assignment or an assignment rule sets it the rule's
// value, which wins over its size attribute (level 1: its volume, 1 when
// unset); each parameter's value; each species' symbol (its amount, or its
// concentration where neither hasOnlySubstanceUnits nor a compartment of no
// dimensions makes it an amount, over its compartment's size at t=0).  The
// initial assignments and assignment rules are applied in turns until no
// value changes.  A value that cannot be told (no size and no rule, a rule
// that names what has no value) is NaN.
class StartState {
 public:
  explicit StartState(const Model& model);

  // The value of the tree at t=0 in the scope of a kinetic law (its local
  // parameters first) or of the model (law null); a reaction's id stands
  // for its kinetic law's value, time is 0.  Throws MathError for a name
  // that denotes nothing.
  double evaluateIn(const ASTNode& math, const KineticLaw* law) const;
  // The value at t=0 of a compartment, species or parameter (NaN when it
  // has none); none when the id names none of them.
  std::optional<double> valueOf(const std::string& id) const;
  // A compartment's size at t=0 in its units; none when it has none.  An
  // algebraic rule linear in a compartment no other rule sets gives its
  // root.
  std::optional<double> sizeOf(const std::string& compartment) const;
  // True when an initial assignment or assignment rule sets the id.
  bool assigned(const std::string& id) const { return assigned_.count(id) > 0; }
  // True when the root of an algebraic rule gives the compartment its size
  // at t=0.
  bool algebraicallySized(const std::string& compartment) const { return algebraicallySized_.count(compartment) > 0; }

 private:
  void speciesSymbols();
  void findAlgebraicSizes();
  void solveAlgebraicSizes();

  const Model& model_;
  std::map<std::string, double> values_;
  // Compartment id -> each algebraic rule that may fix its size, in the
  // file's order.
  std::vector<std::pair<std::string, const ASTNode*>> algebraicSizes_;
  std::set<std::string> assigned_;
  std::set<std::string> algebraicallySized_;
  mutable unsigned depth_ = 0;
};

// True when the tree holds a name of the id.
bool namesId(const ASTNode& node, const std::string& id);
// True when an algebraic rule of the model names the id.
bool namedByAlgebraicRule(const Model& model, const std::string& id);

// A compartment's size is set when the file gives one (level 1: a volume,
// which defaults to 1, except for a compartment an algebraic rule may fix).
bool hasSize(const Compartment& c);
// The unit reference of a compartment's size: its units, else SBML's
// default unit of its dimensions ("volume", "area", "length").
std::string compartmentUnits(const Compartment& c);
// The factor to SI of a unit reference of the model: a unit definition of
// the model, a unit kind, or one of SBML's default units (substance mole,
// volume litre, area square metre, length metre, time second); 1 for a
// reference to nothing.
double siFactorOf(const Model& model, const std::string& reference);

// Avogadro's number, by its definition: items in a mole.
inline constexpr double kAvogadro = 6.02214076e23;
// A substance unit reference of the model in moles (an item as 1/N_A
// mole); none for a reference that measures no substance.
std::optional<double> molesOf(const Model& model, const std::string& reference);
// A species' initial amount in SI units (mol, or items): an amount in its
// substance units, or a concentration in its substance units over its
// spatial size units (the compartment's when it names none) times the
// compartment's size at t=0 (StartState) in the compartment's units.  None
// when unset or not a number (a value left to a rule), or for a
// concentration in a compartment without size at t=0.
std::optional<double> initialAmountInSI(const Model& model, const Species& s, const StartState& start);
std::optional<double> initialAmountInSI(const Model& model, const Species& s);

// A compartment's size attribute in SI units (its size in its units).
double sizeInSI(const Model& model, const Compartment& c);
// The concentration in SI units of an amount in SI units of the species in
// its compartment, over the compartment's size at t=0; none in a
// compartment of no dimensions or without size at t=0.
std::optional<double> concentrationInSI(const Model& model, const Species& s, double amount, const StartState& start);
std::optional<double> concentrationInSI(const Model& model, const Species& s, double amount);

// libSBML's messages of severity error (or fatal) on the document, its
// unit checks left out (they run on the document, which keeps them).
std::vector<std::string> errorsOf(SBMLDocument& document);

// libSBML's own reading of the document at level 2 version 1: a level 1
// document converted by libSBML (a stoichiometry with a denominator becomes
// a stoichiometryMath of the quotient), any other copied as it stands.
// Null when libSBML cannot convert it.
std::unique_ptr<SBMLDocument> atLevelTwo(const SBMLDocument& document);

// The stoichiometry of a reactant or product as the file means it: its
// stoichiometryMath evaluated where that names nothing, else its
// stoichiometry; none for a stoichiometryMath that names a component or
// time (one that varies).
std::optional<double> stoichiometryOf(const SpeciesReference& term, const Model& model);

// Each species' rate of change at t=0 as SBML has it, from libSBML's math
// alone (StartState): d amount/dt, the amount counted in the species' own
// units per the file's time unit, is the sum over the reactions of each
// term's stoichiometry (stoichiometryOf; a reactant's negative) times the
// kinetic law's value, with no conversion of any kind.  By species id, for
// every species that is neither boundary nor constant (0 where no law
// changes it); NaN where a law that changes it or a stoichiometry cannot
// be evaluated.
std::map<std::string, double> speciesSpeeds(const Model& model, const StartState& start);
std::map<std::string, double> speciesSpeeds(const Model& model);

// The non-zero net stoichiometry of the model's reactions by (species id,
// reaction id), each term as stoichiometryOf reads it; none when a term's
// stoichiometryMath varies.
std::optional<std::map<std::pair<std::string, std::string>, double>> netStoichiometry(const Model& model);

// Two values are the same when both are NaN, equal infinities, or within a
// relative 1e-9 of the larger.
bool sameValue(double a, double b);

// The id of every compartment, species and global parameter of the model
// with a name that does not depend on how the file numbers its ids: a
// compartment's or parameter's name (its id when unnamed), a species'
// "compartment.species".
std::map<std::string, std::string> namesByLayout(const Model& model);

struct Options {
  // How many random points of the state the math is evaluated at.
  unsigned points = 3;
  uint64_t seed = 1;
  // The model whose reactions give the original's stoichiometry, when not
  // the original itself: libSBML's conversion to level 2 of a level 1 file
  // (atLevelTwo), so that the comparison shares no reading of a level 1
  // stoichiometry and its denominator with the engine.  Its reactions are
  // found by id; the rest of the original is compared as it stands (the
  // conversion also gives every species a rate names a modifier, where a
  // local parameter of that name may hide it).
  const Model* stoichiometryFrom = nullptr;
};

struct Comparison {
  // Meaning the written document lost or changed: each names the element.
  std::vector<std::string> differences;
  // What the engine drops with a warning by design: function definitions
  // and the math that calls them, event delays, stoichiometry math that
  // varies (read as 1).  Elements that only lost so are not compared
  // further.
  std::vector<std::string> losses;
};

// Compares what the written document means with what the original means.
Comparison compareMeaning(const Model& original, const Model& written, const Options& options = {});

}  // namespace sbmlmeaning
