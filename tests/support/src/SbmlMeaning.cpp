// The comparison of what two SBML level 2 documents mean to a simulator.
#include "support/SbmlMeaning.hpp"

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace sbmlmeaning {

// --- values and units ------------------------------------------------------------------------

bool sameValue(double a, double b) {
  // A NaN matches only another NaN, so a value that both documents leave unset (NaN) counts as the
  // same, while NaN against any number differs.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  // Exact equality settles equal infinities and the pair 0 and -0 before the tolerance test below.
  if (a == b) return true;
  // Past the exact test, an infinity differs from every other value, including the infinity of the
  // other sign.
  if (std::isinf(a) || std::isinf(b)) return false;
  // The tolerance is relative, 1e-9 of the larger magnitude. For example, 1.0 and 1.0000000005
  // differ by 5e-10, which is within 1e-9, so they match. But 0 and 1e-300 differ by 1e-300, above
  // 1e-309, so they do not: values near zero must agree almost exactly.
  return std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b));
}

// Maps each compartment, species and parameter id to a label: its name when set, else its id. An
// id shared by two kinds keeps the label written last.
std::map<std::string, std::string> namesByLayout(const Model& model) {
  std::map<std::string, std::string> names;
  for (unsigned i = 0; i < model.getNumCompartments(); ++i) {
    const Compartment* c = model.getCompartment(i);
    names[c->getId()] = c->isSetName() ? c->getName() : c->getId();
  }
  for (unsigned i = 0; i < model.getNumSpecies(); ++i) {
    const Species* s = model.getSpecies(i);
    // Compartments are entered first so this lookup finds their labels. For example, compartment
    // "c" named "cell" and an unnamed species "s" in it give "cell.s". A species whose compartment
    // is not a compartment id of the model falls back to the raw compartment reference.
    const auto compartment = names.find(s->getCompartment());
    names[s->getId()] = (compartment == names.end() ? s->getCompartment() : compartment->second) + "." +
                        (s->isSetName() ? s->getName() : s->getId());
  }
  for (unsigned i = 0; i < model.getNumParameters(); ++i) {
    const Parameter* p = model.getParameter(i);
    names[p->getId()] = p->isSetName() ? p->getName() : p->getId();
  }
  return names;
}

SIUnit siUnitOf(const UnitDefinition* derived) {
  SIUnit unit;
  // A null or empty definition returns the SIUnit as default-constructed. From here on the unit
  // counts as set, even if the conversion below fails and leaves factor and dimension untouched.
  if (!derived || derived->getNumUnits() == 0) return unit;
  unit.none = false;
  // The converted definition is owned here and freed on return.
  const std::unique_ptr<UnitDefinition> si(UnitDefinition::convertToSI(derived));
  if (!si) return unit;
  for (unsigned i = 0; i < si->getNumUnits(); ++i) {
    const Unit* u = si->getUnit(i);
    const double exponent = u->getExponentAsDouble();
    // Each unit's multiplier times 10^scale, raised to its exponent, multiplies into one overall
    // factor. For example, a mole with scale -3 and exponent 1 gives factor 1e-3 and dimension
    // {mole: 1}.
    unit.factor *= std::pow(u->getMultiplier() * std::pow(10.0, u->getScale()), exponent);
    // A dimensionless unit can still scale the factor, but it adds no dimension.
    if (u->getKind() == UNIT_KIND_DIMENSIONLESS) continue;
    // Exponents are rounded to the nearest integer and summed per kind name, so two entries of one
    // kind merge.
    unit.dimension[UnitKind_toString(u->getKind())] += static_cast<int>(std::lround(exponent));
  }
  // Kinds whose exponents cancel to zero are dropped, so that, say, metre^1 times metre^-1
  // compares equal to a unit with no dimension.
  std::erase_if(unit.dimension, [](const auto& entry) { return entry.second == 0; });
  return unit;
}

std::string describe(const SIUnit& unit) {
  // The factor is printed to 12 significant digits, then each kind as kind^exponent in the map's
  // key order; for example "0.001 mole^1".
  if (unit.none) return "no units";
  char factor[32];
  std::snprintf(factor, sizeof factor, "%.12g", unit.factor);
  std::string text = factor;
  for (const auto& [kind, exponent] : unit.dimension) text += " " + kind + "^" + std::to_string(exponent);
  return text;
}

bool sameUnit(const SIUnit& a, const SIUnit& b) {
  // A unit that is not set matches only another that is not set. Otherwise the factors must match
  // within sameValue's tolerance and the dimension maps exactly.
  if (a.none || b.none) return a.none == b.none;
  return sameValue(a.factor, b.factor) && a.dimension == b.dimension;
}

// A compartment's size is set when the file gives one (level 1: a volume,
// which defaults to 1).
bool hasSize(const Compartment& c) {
  // An explicit size attribute always counts, at any level.
  if (c.isSetSize()) return true;
  // Beyond the size attribute, only a level 1 volume is considered; any other level without a size
  // has none.
  if (c.getLevel() != 1 || !c.isSetVolume()) return false;
  // A volume left to its default is none where an algebraic rule may fix
  // the compartment (no other rule sets it).
  const Model* model = c.getModel();
  // Without a model, or with a rule whose variable is the compartment, the volume counts.
  // Otherwise it counts only if no algebraic rule names the compartment.
  return !model || model->getRule(c.getId()) || !namedByAlgebraicRule(*model, c.getId());
}

// The unit reference of a compartment's size: its units, else SBML's default
// unit of its dimensions.
std::string compartmentUnits(const Compartment& c) {
  // The compartment's own units take precedence. Otherwise the default name follows the
  // dimensions, and 0, 3 or any other count falls to "volume"; callers that need a unit skip
  // 0-dimensional compartments.
  if (c.isSetUnits()) return c.getUnits();
  switch (c.getSpatialDimensions()) {
    case 1: return "length";
    case 2: return "area";
    default: return "volume";
  }
}

// The factor to SI of a unit reference of the model: a unit definition of
// the model, a unit kind, or one of SBML's default units (substance mole,
// volume litre, area square metre, length metre, time second); 1 for a
// reference to nothing.
namespace {

// The SI unit of a unit reference of the model (siFactorOf); no units for a
// reference to nothing.
SIUnit siUnitOfReference(const Model& model, const std::string& reference) {
  // A unit definition of the model with that id takes precedence, so a model that redefines
  // "substance" or "volume" is converted by its own definition.
  if (const UnitDefinition* defined = model.getUnitDefinition(reference)) return siUnitOf(defined);
  // SBML's default unit names mapped to a kind and exponent; "area" is metre squared.
  static const std::map<std::string, std::pair<UnitKind_t, int>> kDefaults = {
      {"substance", {UNIT_KIND_MOLE, 1}}, {"volume", {UNIT_KIND_LITRE, 1}}, {"area", {UNIT_KIND_METRE, 2}},
      {"length", {UNIT_KIND_METRE, 1}}, {"time", {UNIT_KIND_SECOND, 1}}};
  // Any other reference is parsed as a unit kind name. The default table, when it matches,
  // overrides that parse.
  UnitKind_t kind = UnitKind_forName(reference.c_str());
  int exponent = 1;
  if (const auto found = kDefaults.find(reference); found != kDefaults.end()) {
    kind = found->second.first;
    exponent = found->second.second;
  }
  // A reference that is neither a definition, a default name nor a kind yields a unit that is not
  // set.
  if (kind == UNIT_KIND_INVALID) return SIUnit{};
  // A one-unit level 2 definition lets a bare kind go through the same SI conversion as a defined
  // unit. For example, "area" gives metre^2: factor 1, dimension {metre: 2}.
  UnitDefinition definition(2, 1);
  Unit* unit = definition.createUnit();
  unit->setKind(kind);
  unit->setExponent(exponent);
  return siUnitOf(&definition);
}

}  // namespace

double siFactorOf(const Model& model, const std::string& reference) {
  // Only the factor is kept; the dimension is dropped, so references of different dimensions can
  // give the same factor.
  return siUnitOfReference(model, reference).factor;
}

std::optional<double> molesOf(const Model& model, const std::string& reference) {
  const SIUnit unit = siUnitOfReference(model, reference);
  // Only a unit of exactly mole^1 or item^1 counts as an amount of substance; anything with
  // further dimensions gives no value.
  if (unit.dimension == std::map<std::string, int>{{"mole", 1}}) return unit.factor;
  // Items are turned into moles by dividing by kAvogadro.
  if (unit.dimension == std::map<std::string, int>{{"item", 1}}) return unit.factor / kAvogadro;
  return std::nullopt;
}

double sizeInSI(const Model& model, const Compartment& c) {
  // Reads the size attribute whether or not it is set, so callers check hasSize first.
  return c.getSize() * siFactorOf(model, compartmentUnits(c));
}

std::optional<double> concentrationInSI(const Model& model, const Species& s, double amount, const StartState& start) {
  // The size comes from the start state, not the attribute, so a size fixed by a rule at t=0 is
  // used.
  const Compartment* c = model.getCompartment(s.getCompartment());
  const std::optional<double> size = start.sizeOf(s.getCompartment());
  // A 0-dimensional compartment, an unknown compartment or no size at t=0 gives no concentration.
  if (!c || c->getSpatialDimensions() == 0 || !size) return std::nullopt;
  // Amount over the size in SI. For example, amount 2 in a compartment of size 4 with factor 1
  // gives 0.5.
  return amount / (*size * siFactorOf(model, compartmentUnits(*c)));
}

std::optional<double> concentrationInSI(const Model& model, const Species& s, double amount) {
  // Builds a fresh StartState of the model on every call.
  return concentrationInSI(model, s, amount, StartState(model));
}

std::optional<double> initialAmountInSI(const Model& model, const Species& s, const StartState& start) {
  // A value that is not a number is one the file leaves to a rule: unset.
  if ((s.isSetInitialAmount() && std::isnan(s.getInitialAmount())) ||
      (!s.isSetInitialAmount() && s.isSetInitialConcentration() && std::isnan(s.getInitialConcentration()))) {
    return std::nullopt;
  }
  // With no substanceUnits the species uses the model's "substance" reference.
  const std::string substance = s.isSetSubstanceUnits() ? s.getSubstanceUnits() : "substance";
  const double substanceFactor = siFactorOf(model, substance);
  // An initial amount takes precedence over an initial concentration when both are set.
  if (s.isSetInitialAmount()) return s.getInitialAmount() * substanceFactor;
  // A concentration of 0 is an amount of 0 whatever the size.
  if (s.isSetInitialConcentration() && s.getInitialConcentration() == 0.0) return 0.0;
  const Compartment* c = model.getCompartment(s.getCompartment());
  const std::optional<double> size = start.sizeOf(s.getCompartment());
  // Only a concentration with a known compartment and a size at t=0 can be turned into an amount.
  if (!s.isSetInitialConcentration() || !c || !size) return std::nullopt;
  const std::string own = compartmentUnits(*c);
  // spatialSizeUnits, when set, is the unit the concentration is per. The compartment's own units
  // still convert the size itself.
  const std::string spatial = s.isSetSpatialSizeUnits() ? s.getSpatialSizeUnits() : own;
  const double sizeSI = *size * siFactorOf(model, own);
  // Amount equals concentration times the substance factor, divided by the spatial factor, times
  // the size in SI. For example, concentration 2 with substance factor 1e-3, spatial factor 1 and
  // a size of 3 in SI gives 0.006.
  return s.getInitialConcentration() * substanceFactor / siFactorOf(model, spatial) * sizeSI;
}

std::optional<double> initialAmountInSI(const Model& model, const Species& s) {
  // Builds a fresh StartState of the model on every call.
  return initialAmountInSI(model, s, StartState(model));
}

namespace {

// Whether a compartment or parameter is constant: its flag; in level 1,
// which has none, whether no rule varies it.
template <class Element>
bool isConstant(const Model& model, const Element& element) {
  // At level 2 and above only the constant flag decides.
  if (element.getLevel() != 1) return element.getConstant();
  // Level 1 has no constant flag: what no rule sets or names is constant.
  return !model.getRule(element.getId()) && !namedByAlgebraicRule(model, element.getId());
}

// 17 significant digits print a double so that it reads back to the same value, so a reported
// difference is never hidden by rounding.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// A reproducible value in [0.5, 2.5) for a name at a point.
double randomValue(const std::string& key, unsigned point, uint64_t seed) {
  // The seed, every byte of the key and the point are mixed into one hash. So the same name at the
  // same point draws the same value in the original's view and the written one's, which is what
  // pairs their values.
  uint64_t h = 1469598103934665603ull ^ seed;
  for (char c : key) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  h = (h ^ point) * 1099511628211ull;
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 32;
  // The lowest result is 0.5, so a drawn compartment size is never zero and dividing by it is
  // always defined.
  return 0.5 + 2.0 * static_cast<double>(h >> 11) / 9007199254740992.0;
}

// One document as a simulator reads it, at one point of the state.
class View {
 public:
  // Keeps a reference to the model, which must outlive the view.
  View(const Model& model, unsigned point, uint64_t seed) : model_(model), point_(point), seed_(seed) {}

  const Model& model() const { return model_; }

  bool speciesIsAmount(const Species& s) const {
    const Compartment* c = model_.getCompartment(s.getCompartment());
    // A species is in amount form when it has only substance units, or when its compartment has no
    // dimensions, where no concentration exists. An unknown compartment leaves only the flag to
    // decide.
    return s.getHasOnlySubstanceUnits() || (c && c->getSpatialDimensions() == 0);
  }

  // The "c:" prefix keeps a compartment's draw apart from a species or parameter with the same id;
  // the other prefixes below do the same.
  double size(const std::string& compartment) const { return randomValue("c:" + compartment, point_, seed_); }

  // The value of a name in math of the reaction's kinetic law (none: any
  // other math).
  double symbol(const std::string& name, const Reaction* reaction) const {
    // A local parameter shadows any model component of that name. It is keyed by reaction id, so
    // the same local name in two reactions gets two values.
    if (reaction && reaction->getKineticLaw() && reaction->getKineticLaw()->getParameter(name)) {
      return randomValue("l:" + reaction->getId() + ":" + name, point_, seed_);
    }
    // "time" is given its own value before model ids are looked up.
    if (name == "time") return randomValue("time", point_, seed_);
    if (model_.getCompartment(name)) return size(name);
    if (const Species* s = model_.getSpecies(name)) {
      const double amount = randomValue("s:" + name, point_, seed_);
      // Every species draws an amount. A concentration-form species reads that amount over its
      // compartment's drawn size, so a change of form between the documents changes the value
      // read.
      return speciesIsAmount(*s) ? amount : amount / size(s->getCompartment());
    }
    if (model_.getParameter(name)) return randomValue("p:" + name, point_, seed_);
    // compareMath catches this and reports the math as different, or as not evaluable in the
    // original.
    throw MathError("names '" + name + "', which denotes nothing");
  }

  // What an assignment of the value to the variable sets: a species'
  // amount, or the value itself.
  double assigned(const std::string& variable, double value) const {
    const Species* s = model_.getSpecies(variable);
    // For example, a value of 3 assigned to a concentration species whose compartment has size 2
    // sets an amount of 6. This lets an assignment in concentration form compare with one in
    // amount form.
    if (!s || speciesIsAmount(*s)) return value;
    return value * size(s->getCompartment());
  }

  double value(const ASTNode& math, const Reaction* reaction) const {
    // Every name in the math is resolved through symbol with this reaction, so its local
    // parameters shadow globals.
    return evaluate(math, [this, reaction](const std::string& name) { return symbol(name, reaction); }, model_);
  }

 private:
  const Model& model_;
  unsigned point_;
  uint64_t seed_;
};

// True when the tree names one of the ids.
bool namesAny(const ASTNode& math, const std::set<std::string>& ids) {
  // With no ids nothing can be named, so the tree is not walked.
  if (ids.empty()) return false;
  // A name node may carry no name string; it is then treated as naming nothing.
  if (math.getType() == AST_NAME && math.getName() && ids.count(math.getName())) return true;
  for (unsigned i = 0; i < math.getNumChildren(); ++i) {
    if (namesAny(*math.getChild(i), ids)) return true;
  }
  return false;
}

class Comparer {
 public:
  // Each document's start state is built once here and shared by every comparison.
  Comparer(const Model& original, const Model& written, const Options& options, Comparison& out)
      : original_(original), written_(written), options_(options), out_(out), startA_(original), startB_(written) {}

  // The order matters: species() fills formLost_, which compareMath reads when reactions, rules
  // and events are compared, so species must come before them.
  void run() {
    for (unsigned i = 0; i < original_.getNumFunctionDefinitions(); ++i) {
      loss("function definition " + original_.getFunctionDefinition(i)->getId());
    }
    compartments();
    species();
    parameters();
    reactions();
    rules();
    events();
  }

 private:
  // A difference is a change of meaning; a loss is something the written file cannot carry, which
  // is reported without counting as changed.
  void difference(const std::string& text) { out_.differences.push_back(text); }
  void loss(const std::string& text) { out_.losses.push_back(text); }

  void compareUnits(const std::string& what, const UnitDefinition* a, const UnitDefinition* b) {
    const SIUnit ua = siUnitOf(a);
    const SIUnit ub = siUnitOf(b);
    if (!sameUnit(ua, ub)) difference(what + ": units " + describe(ua) + " became " + describe(ub));
  }

  void compareFlag(const std::string& what, const char* flag, bool a, bool b) {
    // The text gives the direction of the change, from the original's value to the written one's.
    if (a != b) difference(what + ": " + flag + (a ? " true became false" : " false became true"));
  }

  // A value that may be unset.
  void compareOptional(const std::string& what, bool setA, double a, bool setB, double b) {
    // When only one side is set, that side's value is shown with the word "unset". Values are
    // compared only when both are set.
    if (setA != setB) {
      difference(what + (setA ? " " + number(a) + " became unset" : " unset became " + number(b)));
    } else if (setA && !sameValue(a, b)) {
      difference(what + " " + number(a) + " became " + number(b));
    }
  }

  void compartments();
  void species();
  std::optional<double> initialAmount(const Model& model, const StartState& start, const Species& s,
                                      std::string& raw) const;
  void parameters();
  void reactions();
  void stoichiometry(const Reaction& a, const Reaction& b);
  void kineticLaw(const Reaction& a, const Reaction& b);
  void rules();
  void events();
  void event(const std::string& what, const Event& a, const Event& b);
  // Compares the math at every point; assignedTo, when not empty, converts
  // the values to what an assignment to it sets.
  void compareMath(const std::string& what, const ASTNode* a, const ASTNode* b, const Reaction* ra,
                   const Reaction* rb, const std::string& assignedTo);

  const Model& original_;
  const Model& written_;
  const Options& options_;
  Comparison& out_;
  // Each document's values at t=0: a concentration turns into an amount
  // over its compartment's size then, whatever sets it.
  const StartState startA_;
  const StartState startB_;
  // Species whose symbol's form is lost (species()): what reads or assigns
  // them is not compared.
  std::set<std::string> formLost_;
};

void Comparer::compartments() {
  // Compartments are matched by id. Compartments only in the written file are caught by the count
  // check after the loop.
  for (unsigned i = 0; i < original_.getNumCompartments(); ++i) {
    const Compartment& a = *original_.getCompartment(i);
    const std::string what = "compartment " + a.getId();
    const Compartment* b = written_.getCompartment(a.getId());
    if (!b) {
      difference(what + ": missing");
      continue;
    }
    // Only the original decides whether an algebraic rule fixes the size.
    if (startA_.algebraicallySized(a.getId())) {
      // The size an algebraic rule fixes at t=0, whether or not a file
      // also states it as the size attribute.
      const double factorA = siFactorOf(original_, compartmentUnits(a));
      const double factorB = siFactorOf(written_, compartmentUnits(*b));
      const std::optional<double> sizeA = startA_.sizeOf(a.getId());
      const std::optional<double> sizeB = startB_.sizeOf(b->getId());
      // value_or(0) only fills an argument that compareOptional ignores when the size is unset.
      compareOptional(what + ": size at t=0 (SI)", sizeA.has_value(), sizeA.value_or(0) * factorA, sizeB.has_value(),
                      sizeB.value_or(0) * factorB);
    } else {
      compareOptional(what + ": size (SI)", hasSize(a), sizeInSI(original_, a), hasSize(*b), sizeInSI(written_, *b));
    }
    if (a.getSpatialDimensions() != b->getSpatialDimensions()) {
      difference(what + ": spatial dimensions " + std::to_string(a.getSpatialDimensions()) + " became " +
                 std::to_string(b->getSpatialDimensions()));
    }
    if (a.getOutside() != b->getOutside()) difference(what + ": outside '" + a.getOutside() + "' became '" + b->getOutside() + "'");
    compareFlag(what, "constant", isConstant(original_, a), isConstant(written_, *b));
    // Units are compared only when the compartment has dimensions, since a 0-dimensional one has
    // no size unit.
    if (a.getSpatialDimensions() > 0) compareUnits(what, a.getDerivedUnitDefinition(), b->getDerivedUnitDefinition());
  }
  // The loop visits only the original's compartments, so this count check is what catches added
  // compartments.
  if (written_.getNumCompartments() != original_.getNumCompartments()) {
    difference("compartments: " + std::to_string(original_.getNumCompartments()) + " became " +
               std::to_string(written_.getNumCompartments()));
  }
}

// The initial amount in SI units, or none with the raw text when it cannot
// be known (a concentration in a compartment without size at t=0) or is
// unset ("").
std::optional<double> Comparer::initialAmount(const Model& model, const StartState& start, const Species& s,
                                              std::string& raw) const {
  // The out-parameter is cleared so text from an earlier species cannot carry over.
  raw.clear();
  const std::optional<double> amount = initialAmountInSI(model, s, start);
  // Raw text is made only when a real concentration was given but could not be turned into an
  // amount. A NaN concentration is left as "" and shows as "unset".
  if (!amount && s.isSetInitialConcentration() && !std::isnan(s.getInitialConcentration())) {
    raw = "concentration " + number(s.getInitialConcentration()) + " in a compartment without size at t=0";
  }
  return amount;
}

void Comparer::species() {
  // Only speciesIsAmount is used from these views, and it does not depend on the point.
  const View va(original_, 0, options_.seed);
  const View vb(written_, 0, options_.seed);
  for (unsigned i = 0; i < original_.getNumSpecies(); ++i) {
    const Species& a = *original_.getSpecies(i);
    const std::string what = "species " + a.getId();
    const Species* b = written_.getSpecies(a.getId());
    if (!b) {
      difference(what + ": missing");
      continue;
    }
    if (a.getCompartment() != b->getCompartment()) {
      difference(what + ": compartment " + a.getCompartment() + " became " + b->getCompartment());
    }
    std::string rawA;
    std::string rawB;
    const std::optional<double> amountA = initialAmount(original_, startA_, a, rawA);
    const std::optional<double> amountB = initialAmount(written_, startB_, *b, rawB);
    const Compartment* c = original_.getCompartment(a.getCompartment());
    // A 0-dimensional compartment counts as sized, since there a concentration is already an
    // amount.
    const bool sized = c && (startA_.sizeOf(c->getId()) || c->getSpatialDimensions() == 0);
    // A value of 0 is the same in either form.
    const bool otherForm = a.isSetInitialAmount() != va.speciesIsAmount(a) &&
                           (a.isSetInitialAmount() ? a.getInitialAmount() != 0.0
                                                   : a.isSetInitialConcentration() && a.getInitialConcentration() != 0.0);
    // A value in the other form than the species' symbol, where nothing
    // gives the compartment a size at t=0, is read in the form it is given
    // in: the symbol's form is lost, the value is kept.
    const bool formLost = !sized && otherForm;
    // Recording the id makes compareMath skip every rate, rule and event that reads or assigns
    // this species.
    if (formLost) {
      formLost_.insert(a.getId());
      loss(what + ": an initial " + (a.isSetInitialAmount() ? "amount" : "concentration") +
           " for a species whose symbol is not one, in a compartment without size at t=0, is read as it stands");
    }
    // Both amounts known: compare them in SI, and also the concentrations, which catches a changed
    // compartment size that leaves the amount equal.
    if (amountA && amountB) {
      if (!sameValue(*amountA, *amountB)) {
        difference(what + ": initial amount " + number(*amountA) + " became " + number(*amountB) + " (SI)");
      }
      const std::optional<double> concentrationA = concentrationInSI(original_, a, *amountA, startA_);
      const std::optional<double> concentrationB = concentrationInSI(written_, *b, *amountB, startB_);
      if (concentrationA && concentrationB && !sameValue(*concentrationA, *concentrationB)) {
        difference(what + ": initial concentration " + number(*concentrationA) + " became " +
                   number(*concentrationB) + " (SI)");
      }
    } else if (amountA.has_value() != amountB.has_value() || rawA != rawB) {
      const auto show = [](const std::optional<double>& amount, const std::string& raw) {
        return amount ? "amount " + number(*amount) : raw.empty() ? std::string("unset") : raw;
      };
      difference(what + ": initial value " + show(amountA, rawA) + " became " + show(amountB, rawB));
    }
    compareFlag(what, "boundaryCondition", a.getBoundaryCondition(), b->getBoundaryCondition());
    compareFlag(what, "constant", a.getConstant(), b->getConstant());
    // The form change and units of a species whose form is lost are already covered by the loss
    // above.
    if (!formLost && va.speciesIsAmount(a) != vb.speciesIsAmount(*b)) {
      difference(what + (va.speciesIsAmount(a) ? ": an amount became a concentration"
                                               : ": a concentration became an amount"));
    }
    if (!formLost) compareUnits(what, a.getDerivedUnitDefinition(), b->getDerivedUnitDefinition());
  }
  if (written_.getNumSpecies() != original_.getNumSpecies()) {
    difference("species: " + std::to_string(original_.getNumSpecies()) + " became " +
               std::to_string(written_.getNumSpecies()));
  }
}

void Comparer::parameters() {
  for (unsigned i = 0; i < original_.getNumParameters(); ++i) {
    const Parameter& a = *original_.getParameter(i);
    const std::string what = "parameter " + a.getId();
    const Parameter* b = written_.getParameter(a.getId());
    if (!b) {
      difference(what + ": missing");
      continue;
    }
    // Parameter values are compared as written, not in SI; a change of units is reported by
    // compareUnits.
    compareOptional(what + ": value", a.isSetValue(), a.getValue(), b->isSetValue(), b->getValue());
    compareFlag(what, "constant", isConstant(original_, a), isConstant(written_, *b));
    compareUnits(what, a.getDerivedUnitDefinition(), b->getDerivedUnitDefinition());
  }
  if (written_.getNumParameters() != original_.getNumParameters()) {
    difference("parameters: " + std::to_string(original_.getNumParameters()) + " became " +
               std::to_string(written_.getNumParameters()));
  }
}

void Comparer::reactions() {
  // Reactions are matched by id. Added reactions show only in the count check.
  for (unsigned i = 0; i < original_.getNumReactions(); ++i) {
    const Reaction& a = *original_.getReaction(i);
    const std::string what = "reaction " + a.getId();
    const Reaction* b = written_.getReaction(a.getId());
    if (!b) {
      difference(what + ": missing");
      continue;
    }
    compareFlag(what, "reversible", a.getReversible(), b->getReversible());
    compareFlag(what, "fast", a.getFast(), b->getFast());
    stoichiometry(a, *b);
    kineticLaw(a, *b);
  }
  if (written_.getNumReactions() != original_.getNumReactions()) {
    difference("reactions: " + std::to_string(original_.getNumReactions()) + " became " +
               std::to_string(written_.getNumReactions()));
  }
}

namespace {

struct Participation {
  // Species id to products minus reactants.
  std::map<std::string, double> net;
  // Species that take part without being changed (modifiers, and species on
  // both sides with net zero).
  std::set<std::string> unchanged;
  // A stoichiometryMath that has no one value (it names a component or
  // time): the engine reads it as 1, with a warning.
  bool varyingStoichiometry = false;
};

Participation participationOf(const Reaction& r) {
  Participation p;
  std::set<std::string> seen;
  const Model* model = r.getModel();
  const auto add = [&](const SpeciesReference& term, double sign) {
    // A term whose stoichiometry cannot be computed flags the reaction and adds nothing to the
    // net.
    const std::optional<double> value = stoichiometryOf(term, *model);
    if (!value) {
      p.varyingStoichiometry = true;
      return;
    }
    // A term of zero stoichiometry takes no part.
    if (*value == 0.0) return;
    // Terms accumulate, so a species that is a reactant with 2 and a product with 2 ends at net 0
    // and is moved to unchanged below.
    p.net[term.getSpecies()] += sign * *value;
    seen.insert(term.getSpecies());
  };
  for (unsigned k = 0; k < r.getNumReactants(); ++k) add(*r.getReactant(k), -1.0);
  for (unsigned k = 0; k < r.getNumProducts(); ++k) add(*r.getProduct(k), 1.0);
  // Every modifier goes into unchanged, even one that also has a nonzero net as a reactant or
  // product.
  for (unsigned k = 0; k < r.getNumModifiers(); ++k) p.unchanged.insert(r.getModifier(k)->getSpecies());
  for (const std::string& s : seen) {
    if (p.net[s] == 0.0) p.unchanged.insert(s);
  }
  // Zero nets are dropped only after unchanged has been filled from them.
  std::erase_if(p.net, [](const auto& entry) { return entry.second == 0.0; });
  // A species the rate names takes part whether it is declared a modifier
  // or not (level 2 asks that it be one).
  const KineticLaw* law = r.getKineticLaw();
  std::vector<const ASTNode*> pending;
  // The rate's tree is walked with an explicit stack. Without a law, math or model, only the
  // declared modifiers and net-zero species count as unchanged.
  if (law && law->getMath() && model) pending.push_back(law->getMath());
  while (!pending.empty()) {
    const ASTNode* node = pending.back();
    pending.pop_back();
    for (unsigned k = 0; k < node->getNumChildren(); ++k) pending.push_back(node->getChild(k));
    if (node->getType() != AST_NAME || !node->getName()) continue;
    const std::string name = node->getName();
    // Local parameters shadow species of the same id, non-species names are skipped, and species
    // with a nonzero net are already counted as changed.
    if (law->getParameter(name) || !model->getSpecies(name) || p.net.count(name)) continue;
    p.unchanged.insert(name);
  }
  return p;
}

std::string describe(const std::map<std::string, double>& net) {
  std::string text;
  // For example, {A -1, B 2}, in id order.
  for (const auto& [species, value] : net) text += (text.empty() ? "" : ", ") + species + " " + number(value);
  return "{" + text + "}";
}

}  // namespace

void Comparer::stoichiometry(const Reaction& a, const Reaction& b) {
  const std::string what = "reaction " + a.getId();
  Participation pa = participationOf(a);
  // stoichiometryFrom, when given, is another model whose reaction of the same id supplies the net
  // and the varying flag. The unchanged set still comes from this reaction.
  if (options_.stoichiometryFrom) {
    const Reaction* converted = options_.stoichiometryFrom->getReaction(a.getId());
    if (!converted) {
      // Without that reaction nothing further of its stoichiometry is compared.
      difference(what + ": not in the level 2 form of the file");
      return;
    }
    const Participation pc = participationOf(*converted);
    pa.net = pc.net;
    pa.varyingStoichiometry = pc.varyingStoichiometry;
  }
  const Participation pb = participationOf(b);
  // Only the original's flag is checked; a varying term stops the comparison as a loss.
  if (pa.varyingStoichiometry) {
    loss(what + ": stoichiometryMath that varies (read as 1)");
    return;
  }
  // Both maps are ordered by species id, so an element-by-element walk of equal-sized maps pairs
  // the same species. Values are compared within tolerance.
  if (pa.net.size() != pb.net.size() ||
      !std::equal(pa.net.begin(), pa.net.end(), pb.net.begin(), [](const auto& x, const auto& y) {
        return x.first == y.first && sameValue(x.second, y.second);
      })) {
    difference(what + ": net stoichiometry " + describe(pa.net) + " became " + describe(pb.net));
  }
  // The unchanged sets must match exactly, including net-zero species and species the rate names.
  if (pa.unchanged != pb.unchanged) {
    std::string ta;
    std::string tb;
    for (const std::string& s : pa.unchanged) ta += " " + s;
    for (const std::string& s : pb.unchanged) tb += " " + s;
    difference(what + ": modifiers {" + ta + " } became {" + tb + " }");
  }
}

void Comparer::kineticLaw(const Reaction& a, const Reaction& b) {
  const std::string what = "reaction " + a.getId();
  const KineticLaw* la = a.getKineticLaw();
  const KineticLaw* lb = b.getKineticLaw();
  // A reaction without a kinetic law counts as having no local parameters.
  const unsigned localsA = la ? la->getNumParameters() : 0;
  const unsigned localsB = lb ? lb->getNumParameters() : 0;
  // Local parameters are matched by id. Ones only in the written law show only in the count check.
  for (unsigned i = 0; i < localsA; ++i) {
    const Parameter& pa = *la->getParameter(i);
    const std::string local = what + ": local parameter " + pa.getId();
    const Parameter* pb = lb ? lb->getParameter(pa.getId()) : nullptr;
    if (!pb) {
      difference(local + " missing");
      continue;
    }
    compareOptional(local + " value", pa.isSetValue(), pa.getValue(), pb->isSetValue(), pb->getValue());
    compareUnits(local, pa.getDerivedUnitDefinition(), pb->getDerivedUnitDefinition());
  }
  if (localsA != localsB) {
    difference(what + ": local parameters " + std::to_string(localsA) + " became " + std::to_string(localsB));
  }
  // The reactions are passed so that each rate resolves its own local parameters. Nothing is
  // assigned, so no conversion is asked.
  compareMath(what + ": rate", la ? la->getMath() : nullptr, lb ? lb->getMath() : nullptr, &a, &b, "");
}

void Comparer::compareMath(const std::string& what, const ASTNode* a, const ASTNode* b, const Reaction* ra,
                           const Reaction* rb, const std::string& assignedTo) {
  // With no original math there is nothing to compare; only math the written file adds is
  // reported.
  if (!a) {
    if (b) difference(what + ": written without math in the original");
    return;
  }
  // Checked before the written math is needed, so a rate whose function definition was dropped
  // counts as a loss, not a difference.
  if (callsFunctionDefinition(*a, original_)) {
    loss(what + " (calls a function definition)");
    return;
  }
  // Either assigning to or reading a species whose form was lost makes the values incomparable, so
  // they are not compared.
  if (formLost_.count(assignedTo) || namesAny(*a, formLost_)) {
    loss(what + " (names a species read in the form its value is given in)");
    return;
  }
  if (!b) {
    difference(what + ": math missing");
    return;
  }
  // Compares at options_.points points, stopping at the first difference; with zero points nothing
  // is compared.
  for (unsigned point = 0; point < options_.points; ++point) {
    // Each point draws fresh values for every name. Both views share the seed, so the two
    // documents see the same values.
    const View va(original_, point, options_.seed);
    const View vb(written_, point, options_.seed);
    double x = 0.0;
    try {
      x = va.value(*a, ra);
    } catch (const MathError& e) {
      difference(what + ": the original cannot be evaluated: " + e.what());
      return;
    }
    double y = 0.0;
    try {
      y = vb.value(*b, rb);
    } catch (const MathError& e) {
      difference(what + ": " + e.what());
      return;
    }
    // For example, the original assigns concentration 3 in a compartment of size 2, an amount of
    // 6, and the written file assigns 6 to an amount species: both compare as 6.
    if (!assignedTo.empty()) {
      x = va.assigned(assignedTo, x);
      y = vb.assigned(assignedTo, y);
    }
    if (!sameValue(x, y)) {
      difference(what + ": value " + number(x) + " became " + number(y) + " at point " + std::to_string(point));
      return;
    }
  }
}

namespace {

// A rule's key: its variable, or "algebraic <n>" for the n-th algebraic
// rule.
std::map<std::string, const Rule*> rulesByKey(const Model& model) {
  // Algebraic rules are paired by their order in the list, so reordering them shows as changes.
  // emplace keeps the first of two rules for one variable.
  std::map<std::string, const Rule*> rules;
  unsigned algebraic = 0;
  for (unsigned i = 0; i < model.getNumRules(); ++i) {
    const Rule* r = model.getRule(i);
    rules.emplace(r->isAlgebraic() ? "algebraic " + std::to_string(algebraic++) : r->getVariable(), r);
  }
  return rules;
}

const char* ruleKind(const Rule& r) {
  return r.isAlgebraic() ? "algebraic" : r.isRate() ? "rate" : "assignment";
}

}  // namespace

void Comparer::rules() {
  const std::map<std::string, const Rule*> a = rulesByKey(original_);
  const std::map<std::string, const Rule*> b = rulesByKey(written_);
  for (const auto& [key, rule] : a) {
    const std::string what = std::string(ruleKind(*rule)) + " rule " + key;
    auto it = b.find(key);
    // A missing rule whose math calls a function definition is a loss, not a difference.
    if (it == b.end() && rule->getMath() && callsFunctionDefinition(*rule->getMath(), original_)) {
      loss(what + " (calls a function definition; not written)");
      continue;
    }
    if (it == b.end()) {
      difference(what + ": missing");
      continue;
    }
    // A rule that changed kind is reported without comparing its math.
    if (std::string(ruleKind(*rule)) != ruleKind(*it->second)) {
      difference(what + ": became a " + ruleKind(*it->second) + " rule");
      continue;
    }
    // Assignment and rate rules pass their variable, so values are compared in what they set.
    compareMath(what, rule->getMath(), it->second->getMath(), nullptr, nullptr, rule->isAlgebraic() ? "" : key);
  }
  // Rules only in the written file are reported by key.
  for (const auto& [key, rule] : b) {
    if (!a.count(key)) difference(std::string(ruleKind(*rule)) + " rule " + key + ": not in the original");
  }
}

namespace {

bool eventCallsFunctionDefinition(const Event& event, const Model& model) {
  const auto calls = [&model](const ASTNode* math) { return math && callsFunctionDefinition(*math, model); };
  // True when any of the trigger, the delay or an assignment calls a function definition.
  if (event.isSetTrigger() && calls(event.getTrigger()->getMath())) return true;
  if (event.isSetDelay() && calls(event.getDelay()->getMath())) return true;
  for (unsigned k = 0; k < event.getNumEventAssignments(); ++k) {
    if (calls(event.getEventAssignment(k)->getMath())) return true;
  }
  return false;
}

}  // namespace

void Comparer::events() {
  const unsigned n = original_.getNumEvents();
  unsigned dropped = 0;
  for (unsigned i = 0; i < n; ++i) {
    const Event& a = *original_.getEvent(i);
    // Events with an id are matched by id. Events without one are matched by position and keyed
    // "#<position>".
    const std::string key = a.isSetId() ? a.getId() : "#" + std::to_string(i);
    const Event* b = a.isSetId() ? written_.getEvent(a.getId()) : written_.getEvent(i);
    if (!b && eventCallsFunctionDefinition(a, original_)) {
      loss("event " + key + " (calls a function definition; not written)");
      // The count of dropped events lets the count check below accept events left out of the
      // written file for calling a function definition.
      ++dropped;
      continue;
    }
    if (!b) {
      difference("event " + key + ": missing");
      continue;
    }
    event("event " + key, a, *b);
  }
  if (written_.getNumEvents() + dropped != n) {
    difference("events: " + std::to_string(n) + " became " + std::to_string(written_.getNumEvents()));
  }
}

void Comparer::event(const std::string& what, const Event& a, const Event& b) {
  // A delay the written file lacks is a loss. A delay only in the written file reaches
  // compareMath, which reports it as written without math in the original.
  if (a.isSetDelay() && !b.isSetDelay()) {
    loss(what + ": delay");
  } else if (a.isSetDelay() || b.isSetDelay()) {
    compareMath(what + ": delay", a.isSetDelay() ? a.getDelay()->getMath() : nullptr,
                b.isSetDelay() ? b.getDelay()->getMath() : nullptr, nullptr, nullptr, "");
  }
  compareMath(what + ": trigger", a.isSetTrigger() ? a.getTrigger()->getMath() : nullptr,
              b.isSetTrigger() ? b.getTrigger()->getMath() : nullptr, nullptr, nullptr, "");
  for (unsigned k = 0; k < a.getNumEventAssignments(); ++k) {
    const EventAssignment& ea = *a.getEventAssignment(k);
    // Assignments are matched by variable. Assignments only in the written event show only in the
    // count check.
    const EventAssignment* eb = b.getEventAssignment(ea.getVariable());
    const std::string assignment = what + ": assignment to " + ea.getVariable();
    if (!eb) {
      difference(assignment + " missing");
      continue;
    }
    compareMath(assignment, ea.getMath(), eb->getMath(), nullptr, nullptr, ea.getVariable());
  }
  if (a.getNumEventAssignments() != b.getNumEventAssignments()) {
    difference(what + ": assignments " + std::to_string(a.getNumEventAssignments()) + " became " +
               std::to_string(b.getNumEventAssignments()));
  }
}

}  // namespace

std::optional<double> stoichiometryOf(const SpeciesReference& term, const Model& model) {
  // Without stoichiometryMath the plain attribute is returned, whether or not it is set.
  if (!term.isSetStoichiometryMath()) return term.getStoichiometry();
  const ASTNode* math = term.getStoichiometryMath()->getMath();
  if (!math) return std::nullopt;
  try {
    // The resolver throws for every name, so only math made of numbers yields a value. For
    // example, 2*3 gives 6, and k*2 gives none.
    return evaluate(
        *math, [](const std::string& name) -> double { throw MathError("names '" + name + "'"); }, model);
  } catch (const MathError&) {
    return std::nullopt;
  }
}

// Each species that is neither a boundary condition nor constant starts at a speed of 0. Reaction
// rates at t=0 are then added, times the net stoichiometry.
std::map<std::string, double> speciesSpeeds(const Model& model, const StartState& start) {
  std::map<std::string, double> speeds;
  for (unsigned i = 0; i < model.getNumSpecies(); ++i) {
    const Species& s = *model.getSpecies(i);
    if (!s.getBoundaryCondition() && !s.getConstant()) speeds[s.getId()] = 0.0;
  }
  for (unsigned i = 0; i < model.getNumReactions(); ++i) {
    const Reaction& r = *model.getReaction(i);
    const KineticLaw* law = r.getKineticLaw();
    if (!law || !law->isSetMath()) continue;
    // A law that fails to evaluate leaves NaN, so the species it changes get a NaN speed instead
    // of a silent 0.
    double value = std::nan("");
    try {
      value = start.evaluateIn(*law->getMath(), law);
    } catch (const MathError&) {
    }
    // The net stoichiometry first: a species on both sides alike takes no
    // part, whatever the law's value.
    std::map<std::string, double> nets;
    for (const auto& [list, sign] : {std::pair{r.getListOfReactants(), -1.0}, std::pair{r.getListOfProducts(), 1.0}}) {
      for (unsigned k = 0; k < list->size(); ++k) {
        const auto& term = *static_cast<const SpeciesReference*>(list->get(k));
        const std::optional<double> stoichiometry = stoichiometryOf(term, model);
        // A stoichiometry that cannot be computed adds NaN to the net, which then makes that
        // species' speed NaN.
        nets[term.getSpecies()] += stoichiometry ? sign * *stoichiometry : std::nan("");
      }
    }
    for (const auto& [species, net] : nets) {
      const auto speed = speeds.find(species);
      // Species not in speeds are skipped. So is a net of zero, so that a species on both sides
      // alike keeps its speed even when the rate is NaN.
      if (speed != speeds.end() && net != 0.0) speed->second += net * value;
    }
  }
  return speeds;
}

std::map<std::string, double> speciesSpeeds(const Model& model) { return speciesSpeeds(model, StartState(model)); }

// Net stoichiometry keyed by (species, reaction). A single term without a computable stoichiometry
// gives no map at all, and zero nets are dropped.
std::optional<std::map<std::pair<std::string, std::string>, double>> netStoichiometry(const Model& model) {
  std::map<std::pair<std::string, std::string>, double> nets;
  for (unsigned i = 0; i < model.getNumReactions(); ++i) {
    const Reaction& r = *model.getReaction(i);
    for (const auto& [list, sign] : {std::pair{r.getListOfReactants(), -1.0}, std::pair{r.getListOfProducts(), 1.0}}) {
      for (unsigned k = 0; k < list->size(); ++k) {
        const auto& term = *static_cast<const SpeciesReference*>(list->get(k));
        const std::optional<double> value = stoichiometryOf(term, model);
        if (!value) return std::nullopt;
        nets[{term.getSpecies(), r.getId()}] += sign * *value;
      }
    }
  }
  std::erase_if(nets, [](const auto& entry) { return entry.second == 0.0; });
  return nets;
}

std::vector<std::string> errorsOf(SBMLDocument& document) {
  // Unit consistency checks are switched off before checking, so unit warnings and errors are not
  // among those reported. This changes the document's own settings and error log.
  document.setConsistencyChecks(LIBSBML_CAT_UNITS_CONSISTENCY, false);
  document.checkConsistency();
  std::vector<std::string> found;
  for (unsigned i = 0; i < document.getNumErrors(); ++i) {
    const SBMLError* error = document.getError(i);
    // Only messages of error severity or higher are kept.
    if (error->getSeverity() < LIBSBML_SEV_ERROR) continue;
    found.push_back("libSBML finds the written file invalid: " + error->getMessage());
  }
  return found;
}

std::unique_ptr<SBMLDocument> atLevelTwo(const SBMLDocument& document) {
  std::unique_ptr<SBMLDocument> copy(document.clone());
  // A level 1 copy is converted to level 2 version 1 without strict checking; a failed conversion
  // gives nullptr. A copy at any other level is returned as it is.
  if (copy->getLevel() == 1 && !copy->setLevelAndVersion(2, 1, false)) return nullptr;
  return copy;
}

Comparison compareMeaning(const Model& original, const Model& written, const Options& options) {
  Comparison out;
  // The comparer writes into out, which is returned once run has filled it.
  Comparer(original, written, options, out).run();
  return out;
}

}  // namespace sbmlmeaning
