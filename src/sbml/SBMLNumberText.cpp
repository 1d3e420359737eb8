// Written documents whose numbers keep every digit they need.
//
// libSBML formats doubles itself, so the doubles that need more digits are
// swapped, for the length of one write, for markers: numbers whose text
// libSBML writes unchanged, that say which value they stand for, and that
// the text is then searched for and rewritten with the exact texts.
#include "sbml/SBMLNumberText.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <utility>
#include <vector>

#include <boost/container/small_vector.hpp>

#include <sbml/SBMLTypes.h>

#include "expressions/FormulaFunctions.hpp"
#include "sbml/SBMLComponent.hpp"
#include "sbml/SBMLConversionContext.hpp"
#include "sbml/SBMLInputShape.hpp"
#include "sbml/SBMLLargeStack.hpp"
#include "sbml/SBMLMathWalk.hpp"

namespace kstr::sbml {

namespace {

// The significant digits of the shortest text that reads back as the value.
int shortestDigits(double value) {
  std::array<char, 32> text{};
  const char* end = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::scientific).ptr;
  int digits = 0;
  for (const char* c = text.data(); c != end && *c != 'e'; ++c) digits += *c >= '0' && *c <= '9';
  return digits;
}

// A value below the smallest normal double (but not zero).  libSBML refuses
// an attribute whose text reads as one with a range error (error 1016),
// which the C library reports when the text is not the value's exact
// decimal: only the exact text reads back.
bool isSubnormal(double value) { return value != 0.0 && std::fabs(value) < DBL_MIN; }

// The text of an attribute that reads back as the magnitude of the value:
// the shortest one, and for a subnormal value its exact decimal (up to 767
// significant digits: %.*e with enough of them is exact, and its trailing
// zeros are dropped), the only text of it libSBML's attribute read takes.
std::string exactText(double value) {
  const double magnitude = std::fabs(value);
  if (!isSubnormal(magnitude)) return numberText(magnitude);
  std::string text(800, '\0');
  const int n = std::snprintf(text.data(), text.size(), "%.766e", magnitude);
  text.resize(static_cast<size_t>(n));
  const size_t e = text.find('e');
  size_t last = text.find_last_not_of('0', e - 1);
  if (text[last] == '.') --last;
  return text.substr(0, last + 1) + text.substr(e);
}

// True when libSBML's 15 significant digits read back as another double
// (never for infinities and NaN, which it writes by name).
// A value with a text of 15 digits or fewer needs none: the 15-digit
// rounding lies no farther from it than that text (the spacing of 15-digit
// decimals is far wider than a double's), so it reads back the same; only
// the others are formatted as libSBML does and read back.
bool needsMoreDigits(double value) {
  if (!std::isfinite(value)) return false;
  if (isSubnormal(value)) return true;
  // Whole numbers of up to 15 digits (stoichiometries, most amounts) are
  // answered without formatting them.
  if (std::fabs(value) < 1e15 && std::trunc(value) == value) return false;
  if (shortestDigits(value) <= 15) return false;
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", value);
  return std::strtod(text, nullptr) != value;
}

// True when the real of a formula does not read back as itself from the
// MathML libSBML writes for it: 15 significant digits, and a text with an
// exponent goes out as an e-notation number, which libSBML reads as its
// mantissa times a power of ten (3.3e-23 reads back as
// 3.2999999999999996e-23).  Such a number is written as a real with the
// shortest text that reads back as it.
bool mathRealNeedsMoreDigits(double value) {
  if (!std::isfinite(value)) return false;
  // Between these, 15 digits have no exponent (it goes from -4 to 14).
  const double magnitude = std::fabs(value);
  if (magnitude >= 1e-4 && magnitude < 1e14) return needsMoreDigits(value);
  if (magnitude < 1e15 && std::trunc(value) == value) return false;
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", value);
  char* exponent = std::strchr(text, 'e');
  if (!exponent) return shortestDigits(value) > 15 && std::strtod(text, nullptr) != value;
  *exponent = '\0';
  ASTNode read(AST_REAL_E);
  // A value libSBML will not hold as mantissa and exponent takes the exact digits.
  if (read.setValue(std::strtod(text, nullptr), std::strtol(exponent + 1, nullptr, 10)) != LIBSBML_OPERATION_SUCCESS) {
    return true;
  }
  return read.getReal() != value;
}

bool isReal(const ASTNode& node) { return node.getType() == AST_REAL || node.getType() == AST_REAL_E; }

// One double of the document that 15 digits do not carry, and whether it
// stands in a formula.
struct Slot {
  double value;
  std::function<void(double)> set;
  bool inMath = false;
};

// The text a slot's value is written as: a formula's number (libSBML reads
// a subnormal one's shortest text back as it) with its shortest text, an
// attribute with the text exactText gives.
std::string slotText(const Slot& slot) {
  return slot.inMath ? numberText(std::fabs(slot.value)) : exactText(slot.value);
}

class SlotCollector {
 public:
  std::vector<Slot> slots;
  // The levels of the deepest formula (a leaf is one).
  size_t deepestMath = 0;

  // The setter is kept (as a function) only for a value that needs it.
  template <class Set>
  void value(bool isSet, double v, Set&& set) {
    if (isSet && needsMoreDigits(v)) slots.push_back({v, std::function<void(double)>(std::forward<Set>(set))});
  }

  // Every node of the formula, without recursion; one list of waiting
  // nodes serves every formula of the document.
  void math(const ASTNode* formula) {
    if (!formula) return;
    walkMath(const_cast<ASTNode*>(formula), waiting_, [this](ASTNode* n, size_t levels) {
      deepestMath = std::max(deepestMath, levels);
      mathNode(n);
    });
  }

  void mathNode(ASTNode* n) {
    if (isReal(*n) && mathRealNeedsMoreDigits(n->getReal())) {
      // Restoring an e-notation number gives back its two parts.
      const double original = n->getReal();
      const double mantissa = n->getMantissa();
      const long exponent = n->getExponent();
      const bool eNotation = n->getType() == AST_REAL_E;
      slots.push_back({original, [=](double v) {
                         if (eNotation && v == original) {
                           n->setValue(mantissa, exponent);
                         } else {
                           n->setValue(v);
                         }
                       },
                       true});
    }
  }

  void reaction(Reaction& r) {
    for (ListOfSpeciesReferences* list : {r.getListOfReactants(), r.getListOfProducts()}) {
      for (unsigned i = 0; i < list->size(); ++i) {
        auto* reference = static_cast<SpeciesReference*>(list->get(i));
        value(true, reference->getStoichiometry(), [reference](double v) { reference->setStoichiometry(v); });
      }
    }
    if (KineticLaw* law = r.getKineticLaw()) {
      for (unsigned i = 0; i < law->getNumParameters(); ++i) parameter(*law->getParameter(i));
      math(law->getMath());
    }
  }

  void parameter(Parameter& p) {
    value(p.isSetValue(), p.getValue(), [&p](double v) { p.setValue(v); });
  }

  void model(Model& m) {
    for (unsigned i = 0; i < m.getNumUnitDefinitions(); ++i) {
      UnitDefinition* definition = m.getUnitDefinition(i);
      for (unsigned j = 0; j < definition->getNumUnits(); ++j) {
        Unit* u = definition->getUnit(j);
        value(true, u->getMultiplier(), [u](double v) { u->setMultiplier(v); });
        value(true, u->getOffset(), [u](double v) { u->setOffset(v); });
      }
    }
    for (unsigned i = 0; i < m.getNumCompartments(); ++i) {
      Compartment* c = m.getCompartment(i);
      value(c->isSetSize(), c->getSize(), [c](double v) { c->setSize(v); });
    }
    for (unsigned i = 0; i < m.getNumSpecies(); ++i) {
      Species* s = m.getSpecies(i);
      value(s->isSetInitialAmount(), s->getInitialAmount(), [s](double v) { s->setInitialAmount(v); });
      value(s->isSetInitialConcentration(), s->getInitialConcentration(),
            [s](double v) { s->setInitialConcentration(v); });
    }
    for (unsigned i = 0; i < m.getNumParameters(); ++i) parameter(*m.getParameter(i));
    for (unsigned i = 0; i < m.getNumRules(); ++i) math(m.getRule(i)->getMath());
    for (unsigned i = 0; i < m.getNumReactions(); ++i) reaction(*m.getReaction(i));
    for (unsigned i = 0; i < m.getNumEvents(); ++i) {
      Event* e = m.getEvent(i);
      if (e->isSetTrigger()) math(e->getTrigger()->getMath());
      if (e->isSetDelay()) math(e->getDelay()->getMath());
      for (unsigned j = 0; j < e->getNumEventAssignments(); ++j) math(e->getEventAssignment(j)->getMath());
    }
  }

 private:
  std::vector<std::pair<ASTNode*, size_t>> waiting_;
};

// Marker k of a family: 0.0043F, nine digits of k, 7.  libSBML writes it as
// it stands (15 digits hold it, and it has no exponent).
constexpr size_t kMarkerDigits = 9;

std::string markerText(char family, size_t k) {
  char text[32];
  std::snprintf(text, sizeof text, "0.0043%c%09zu7", family, k);
  return text;
}

// libSBML's write recurses as deep as the formulas go: a deep one is
// written on the large stack.  Empty when libSBML's write failed (a written
// document is never empty).
std::string writtenText(SBMLDocument& document, bool deep) {
  char* written = nullptr;
  runOnLargeStack([&] { written = writeSBMLToString(&document); }, deep);
  std::string text = written ? written : "";
  std::free(written);
  return text;
}

// Replaces each marker of the family by the exact text of its value; false
// when the text holds the family's prefix anywhere else.
bool replaceMarkers(std::string& text, char family, const std::vector<Slot>& slots) {
  const std::string prefix = markerText(family, 0).substr(0, 7);
  const size_t length = prefix.size() + kMarkerDigits + 1;
  std::string out;
  out.reserve(text.size() + slots.size() * 8);
  std::vector<bool> seen(slots.size(), false);
  size_t from = 0;
  for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, from)) {
    const size_t k = std::strtoul(text.substr(at + prefix.size(), kMarkerDigits).c_str(), nullptr, 10);
    if (k >= slots.size() || seen[k] || text.compare(at, length, markerText(family, k)) != 0) return false;
    seen[k] = true;
    out.append(text, from, at - from);
    out += slotText(slots[k]);
    from = at + length;
  }
  out.append(text, from, std::string::npos);
  for (bool s : seen) {
    if (!s) return false;
  }
  text.swap(out);
  return true;
}

// The text with every number that needs more digits found by a look
// through the document.
std::string writeLookingForLongNumbers(SBMLDocument& document, bool& deep) {
  SlotCollector collector;
  if (Model* model = document.getModel()) collector.model(*model);
  deep = collector.deepestMath > kShallowNesting;
  const std::vector<Slot>& slots = collector.slots;
  if (slots.empty()) return writtenText(document, deep);
  std::string text;
  bool done = false;
  for (char family = '1'; family <= '9' && !done; ++family) {
    for (size_t k = 0; k < slots.size(); ++k) {
      const double marker = std::strtod(markerText(family, k).c_str(), nullptr);
      slots[k].set(std::signbit(slots[k].value) ? -marker : marker);
    }
    text = writtenText(document, deep);
    done = replaceMarkers(text, family, slots);
  }
  for (const Slot& slot : slots) slot.set(slot.value);
  // Every family met a number of the document itself: the 15-digit text.
  return done ? text : writtenText(document, deep);
}

}  // namespace

// The nodes a walk of a formula keeps waiting: those of a rate law of a
// few terms take no memory of their own.
using WaitingNodes = boost::container::small_vector<std::pair<const ASTNode*, size_t>, 32>;

MathNumbers mathNumbersOf(const ASTNode& math) {
  MathNumbers found;
  WaitingNodes waiting;
  walkMath(&math, waiting, [&found](const ASTNode* node, size_t levels) {
    found.levels = std::max(found.levels, levels);
    if (!found.needsMoreDigits && isReal(*node)) found.needsMoreDigits = mathRealNeedsMoreDigits(node->getReal());
  });
  return found;
}

size_t mathLevelsOf(const ASTNode& math) {
  size_t deepest = 0;
  WaitingNodes waiting;
  walkMath(&math, waiting, [&deepest](const ASTNode*, size_t levels) { deepest = std::max(deepest, levels); });
  return deepest;
}

void noteWrittenNumber(double value) {
  if (isConversionRunning()) currentContext().noteWrittenNumber(needsMoreDigits(value));
}

bool writeWithExactNumbers(SBMLDocument& document, bool& deep, const SBMLConversionContext& noted,
                           std::ostream& out) {
  if (noted.writtenNeedsMoreDigits()) {
    const std::string text = writeLookingForLongNumbers(document, deep);
    if (text.empty() || !out) return false;
    return static_cast<bool>(out.write(text.data(), static_cast<std::streamsize>(text.size())));
  }
  deep = noted.deepestWrittenMath() > kShallowNesting;
  // libSBML writes straight into the stream: no text of its own is made.
  bool written = false;
  runOnLargeStack([&] { written = SBMLWriter().writeSBML(&document, out); }, deep);
  return written;
}

}  // namespace kstr::sbml
