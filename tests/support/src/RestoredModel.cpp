// The comparison of a saved model with its restored copy, by what the user
// sees of both.
#include "support/RestoredModel.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <obk/obk.hpp>
#include <qx/qx.hpp>
#include <testhost/TestHost.hpp>

#include "host/HostHelpers.hpp"
#include "model/Kelbor.hpp"

namespace kstr::testing {

namespace {

// A host value as text: texts quoted, numbers in full precision, handles by
// class and name, cells and structures element by element.
std::string render(const qxArray* value);

std::string nameOf(OBInterface* object) {
  qxArray* name = obkTryGetProperty(object, "Name");
  std::string text = name && qxIsChar(name) ? qxArrayToStdString(name) : std::string();
  if (name) qxDestroyArray(name);
  return text;
}

std::string renderNumber(double x) {
  if (std::isnan(x)) return "NaN";
  std::ostringstream out;
  out.precision(17);
  out << x;
  return out.str();
}

std::string render(const qxArray* value) {
  if (!value) return "(none)";
  std::ostringstream out;
  const size_t n = qxGetNumberOfElements(value);
  if (qxIsChar(value)) return "'" + qxArrayToStdString(value) + "'";
  out << qxGetM(value) << "x" << qxGetN(value) << " " << qxGetClassName(value) << " [";
  for (size_t i = 0; i < n; ++i) {
    if (i) out << ", ";
    if (qxIsHandleArray(value)) {
      auto* object = static_cast<OBInterface*>(qxGetHandle(value, i));
      out << (object ? std::string(object->getClass()->getName()) + " '" + nameOf(object) + "'" : "null");
    } else if (qxIsCell(value)) {
      out << render(qxGetCell(value, i));
    } else if (qxIsStruct(value)) {
      for (int f = 0; f < qxGetNumberOfFields(value); ++f) {
        out << qxGetFieldNameByNumber(value, f) << "=" << render(qxGetFieldByNumber(value, i, f)) << " ";
      }
    } else if (qxIsLogical(value)) {
      out << (qxGetLogicals(value)[i] ? "true" : "false");
    } else if (qxIsDouble(value) && qxGetPr(value)) {
      out << renderNumber(qxGetPr(value)[i]);
    } else if (qxIsNumeric(value) && n == 1) {
      out << renderNumber(qxGetScalar(value));
    } else {
      out << "?";
    }
  }
  out << "]";
  return out.str();
}

// Runs the body and returns what it printed (the host's log keeps it), or
// the error it raised.
template <class Body>
std::string printedBy(TestHost& host, Body body) {
  const size_t before = host.printed().size();
  if (auto error = TestHost::errorOf(body)) return "error " + error->id + ": " + error->message;
  return host.printed().substr(before);
}

std::string displayOf(TestHost& host, OBInterface* object) {
  return printedBy(host, [&] { host.call(object, "display"); });
}

std::string writtenText(TestHost& host, OBInterface* model) {
  OBInterface* service = host.construct("SBMLReadWrite");
  std::string text;
  const auto error =
      TestHost::errorOf([&] { text = textOf(host.call(service, "sbmlwrite", {host.handle(model)}, 1).at(0)); });
  host.release(service);
  if (error) return "error " + error->id + ": " + error->message;
  return idsByDefinitionOrder(text);
}

// The objects a model's method lists (a handle vector output), in order.
std::vector<OBInterface*> listed(TestHost& host, OBInterface* model, const char* method) {
  std::vector<OBInterface*> out;
  qxArray* all = host.call(model, method, {}, 1).at(0);
  if (!all || !qxIsHandleArray(all)) return out;
  for (size_t i = 0; i < qxGetNumberOfElements(all); ++i) out.push_back(static_cast<OBInterface*>(qxGetHandle(all, i)));
  return out;
}

// Every value the user can read of the object, by property name.  The
// object's place in the host tree (Parent) is left out: the restored copy
// has its own.
std::map<std::string, std::string> readableValues(TestHost& host, OBInterface* object) {
  std::map<std::string, std::string> values;
  for (OBPropInfo* prop : object->getClass()->getProperties()) {
    if (!prop->isExternalGetAccess() || !prop->isVisible()) continue;
    const std::string name = prop->getName();
    if (name == "Parent") continue;
    std::string text;
    if (auto error = TestHost::errorOf([&] { text = render(host.get(object, name.c_str())); })) {
      text = "error " + error->id;
    }
    values[name] = text;
  }
  return values;
}

// The option objects a configuration set holds, by the property holding
// each, with their values.
std::map<std::string, std::string> setValues(TestHost& host, OBInterface* set) {
  std::map<std::string, std::string> values = readableValues(host, set);
  for (const char* slot : {"CompileOptions", "RuntimeOptions", "SolverOptions", "SensitivityAnalysisOptions"}) {
    OBInterface* options = objectOf(host.get(set, slot));
    if (!options) continue;
    for (const auto& [name, text] : readableValues(host, options)) values[std::string(slot) + "." + name] = text;
  }
  return values;
}

class Comparison {
 public:
  // Texts of several lines differ at their first differing line, shown
  // with its number.
  void expectSame(const std::string& what, const std::string& saved, const std::string& restored) {
    if (saved == restored) return;
    std::istringstream before(saved), after(restored);
    std::string lineBefore, lineAfter;
    for (size_t line = 1;; ++line) {
      const bool more = static_cast<bool>(std::getline(before, lineBefore));
      const bool moreAfter = static_cast<bool>(std::getline(after, lineAfter));
      if (more == moreAfter && lineBefore == lineAfter && more) continue;
      const std::string where = saved.find('\n') == std::string::npos && restored.find('\n') == std::string::npos
                                    ? what
                                    : what + ", line " + std::to_string(line);
      breaches_.push_back({"a restored model is the model that was saved", where, "",
                           more ? lineBefore : "(end)", moreAfter ? lineAfter : "(end)"});
      return;
    }
  }
  void expectSame(const std::string& what, const std::map<std::string, std::string>& saved,
                  const std::map<std::string, std::string>& restored) {
    for (const auto& [name, text] : saved) {
      auto other = restored.find(name);
      expectSame(what + " " + name, text, other == restored.end() ? "(no such property)" : other->second);
    }
  }
  std::vector<InvariantBreach> breaches() && { return std::move(breaches_); }

 private:
  std::vector<InvariantBreach> breaches_;
};

// The objects a model lists, each with its display (and, for sets, its
// values), compared pairwise in the model's order.
void compareListed(TestHost& host, Comparison& out, OBInterface* saved, OBInterface* restored, const char* method,
                   const char* kind, bool withValues) {
  const std::vector<OBInterface*> before = listed(host, saved, method);
  const std::vector<OBInterface*> after = listed(host, restored, method);
  out.expectSame(std::string("number of ") + kind + "s", std::to_string(before.size()), std::to_string(after.size()));
  for (size_t i = 0; i < before.size() && i < after.size(); ++i) {
    const std::string what = std::string(kind) + " " + std::to_string(i) + " '" + nameOf(before[i]) + "'";
    out.expectSame(what + " display", displayOf(host, before[i]), displayOf(host, after[i]));
    if (withValues) out.expectSame(what, setValues(host, before[i]), setValues(host, after[i]));
  }
}

std::string keyOf(OBInterface* object) { return std::string(object->getClass()->getName()) + " '" + nameOf(object) + "'"; }

// What an object holds, as text: its key, its readable values and, in
// their own order, what each object below it holds; kept for each object
// once made.
using Holdings = std::unordered_map<const OBInterface*, std::string>;

const std::string& holdingsOf(TestHost& host, OBInterface* object, Holdings& made) {
  if (auto found = made.find(object); found != made.end()) return found->second;
  std::string text = keyOf(object) + "\n";
  for (const auto& [name, value] : readableValues(host, object)) text += name + "=" + value + "\n";
  std::vector<std::string> below;
  for (OBInterface* child : object->getChildren()) below.push_back(holdingsOf(host, child, made));
  std::sort(below.begin(), below.end());
  for (const std::string& child : below) text += "{\n" + child + "}\n";
  return made.emplace(object, std::move(text)).first->second;
}

// The objects below one in the host tree, in the order of their keys and,
// among objects of one key (unnamed reactions), of what they hold down to
// the last object below them: a restore may put them below it in another
// order than their making (or a reorder) did, and two unnamed reactions
// alike but for their laws' parameters must pair by those.
std::vector<OBInterface*> sortedChildren(TestHost& host, OBInterface* object, Holdings& made) {
  std::vector<std::pair<std::string, OBInterface*>> keyed;
  for (OBInterface* child : object->getChildren()) keyed.emplace_back(holdingsOf(host, child, made), child);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<OBInterface*> out;
  for (const auto& entry : keyed) out.push_back(entry.second);
  return out;
}

// The two host trees hold objects of the same classes and names, each
// with the same values the user can read.
void compareTrees(TestHost& host, Comparison& out, const std::string& path, OBInterface* saved,
                  OBInterface* restored, Holdings& made) {
  out.expectSame(path, readableValues(host, saved), readableValues(host, restored));
  const std::vector<OBInterface*> before = sortedChildren(host, saved, made);
  const std::vector<OBInterface*> after = sortedChildren(host, restored, made);
  std::string keysBefore, keysAfter;
  for (OBInterface* child : before) keysBefore += keyOf(child) + "; ";
  for (OBInterface* child : after) keysAfter += keyOf(child) + "; ";
  out.expectSame(path + " holds", keysBefore, keysAfter);
  if (keysBefore != keysAfter) return;
  for (size_t i = 0; i < before.size(); ++i) {
    compareTrees(host, out, path + " / " + keyOf(before[i]), before[i], after[i], made);
  }
}

// The kinetic laws of a text, as [start, end) ranges: the ids their local
// parameters define are theirs alone.
std::vector<std::pair<size_t, size_t>> kineticLawRanges(const std::string& sbml) {
  std::vector<std::pair<size_t, size_t>> ranges;
  for (size_t at = sbml.find("<kineticLaw"); at != std::string::npos; at = sbml.find("<kineticLaw", at + 1)) {
    const size_t end = sbml.find("</kineticLaw>", at);
    ranges.emplace_back(at, end == std::string::npos ? sbml.size() : end);
    if (end == std::string::npos) break;
    at = end;
  }
  return ranges;
}

// The metaid with the id it was made from (a rule's variable, an element's
// own: "repeatedAssignment_S1", "meta_k_2") standing for that id's number;
// any other metaid as it is.
std::string metaIdByDefinitionOrder(const std::string& metaId, const std::map<std::string, std::string>& order) {
  for (const char* stem : {"initialAssignment_", "repeatedAssignment_", "meta_"}) {
    if (metaId.rfind(stem, 0) != 0) continue;
    const std::string rest = metaId.substr(std::string(stem).size());
    if (auto whole = order.find(rest); whole != order.end()) return stem + whole->second;
    // The id and the number that made the metaid unique ("meta_k_2").
    static const std::regex numbered(R"re((.+)(_[0-9]+))re");
    std::smatch m;
    if (!std::regex_match(rest, m, numbered)) return metaId;
    if (auto id = order.find(m[1].str()); id != order.end()) return stem + id->second + m[2].str();
    return metaId;
  }
  return metaId;
}

}  // namespace

std::string idsByDefinitionOrder(const std::string& sbml) {
  const std::vector<std::pair<size_t, size_t>> laws = kineticLawRanges(sbml);
  // The law a place of the text is in (its index), or laws.size().
  const auto lawAt = [&laws](size_t at) {
    auto after = std::upper_bound(laws.begin(), laws.end(), at,
                                  [](size_t place, const std::pair<size_t, size_t>& law) { return place < law.first; });
    if (after == laws.begin() || at >= std::prev(after)->second) return laws.size();
    return static_cast<size_t>(std::prev(after) - laws.begin());
  };
  // Each definition counts in the order of the text; a kinetic law's own
  // ids count in that law alone, the others in the whole text.
  std::map<std::string, std::string> order;
  std::vector<std::map<std::string, std::string>> local(laws.size());
  size_t count = 0;
  static const std::regex definition(R"re(\sid="([^"]*)")re");
  for (auto it = std::sregex_iterator(sbml.begin(), sbml.end(), definition); it != std::sregex_iterator(); ++it) {
    const size_t law = lawAt(static_cast<size_t>(it->position(0)));
    auto& scope = law < laws.size() ? local[law] : order;
    if (scope.emplace((*it)[1].str(), "#" + std::to_string(count + 1)).second) ++count;
  }
  static const std::regex naming(
      R"re((\s(?:id|species|compartment|variable|outside|units|substanceUnits|timeUnits|volumeUnits|spatialSizeUnits|symbol)=")([^"]*)(")|(<ci>\s*)([^<\s]*)(\s*</ci>)|(\smetaid=")([^"]*)("))re");
  std::string out;
  auto last = sbml.cbegin();
  for (auto it = std::sregex_iterator(sbml.begin(), sbml.end(), naming); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    const int group = m[1].matched ? 1 : m[4].matched ? 4 : 7;
    out.append(last, m[0].first);
    const std::string name = m[group + 1].str();
    std::string shown = name;
    if (group == 7) {
      shown = metaIdByDefinitionOrder(name, order);
    } else {
      const size_t law = lawAt(static_cast<size_t>(m.position(0)));
      const std::string* number = nullptr;
      if (law < laws.size()) {
        if (auto own = local[law].find(name); own != local[law].end()) number = &own->second;
      }
      if (auto global = order.find(name); !number && global != order.end()) number = &global->second;
      if (number) shown = *number;
    }
    out += m[group].str() + shown + m[group + 2].str();
    last = m[0].second;
  }
  out.append(last, sbml.cend());
  return out;
}

std::vector<InvariantBreach> compareRestoredModel(TestHost& host, OBInterface* saved, OBInterface* restored) {
  Comparison out;
  out.expectSame("sbmlwrite text", writtenText(host, saved), writtenText(host, restored));
  out.expectSame("model display", displayOf(host, saved), displayOf(host, restored));
  Holdings made;
  compareTrees(host, out, keyOf(saved), saved, restored, made);
  const auto& before = *static_cast<const Kelbor*>(componentOf(saved));
  const auto& after = *static_cast<const Kelbor*>(componentOf(restored));
  out.expectSame("time unit", before.getTimeUnits(), after.getTimeUnits());
  out.expectSame("rate substance", before.getRateSubstanceUnits(), after.getRateSubstanceUnits());
  out.expectSame("active set", before.getActiveConfigSetName(), after.getActiveConfigSetName());
  compareListed(host, out, saved, restored, "getconfigset", "configuration set", true);
  compareListed(host, out, saved, restored, "getvariant", "variant", false);
  compareListed(host, out, saved, restored, "getdose", "dose", false);
  return std::move(out).breaches();
}

OBInterface* restoreAndCompare(TestHost& host, OBInterface* model, std::vector<InvariantBreach>& breaches) {
  OBInterface* restored = nullptr;
  std::string failure;
  try {
    if (auto error = TestHost::errorOf([&] { restored = host.saveAndRestore(model); })) {
      failure = error->id + ": " + error->message;
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!restored) {
    breaches.push_back({"a saved model can be restored", keyOf(model), "", "a restored model", "error " + failure});
    return nullptr;
  }
  for (InvariantBreach& b : compareRestoredModel(host, model, restored)) breaches.push_back(std::move(b));
  return restored;
}

std::vector<InvariantBreach> checkSaveAndRestore(TestHost& host, OBInterface* model) {
  std::vector<InvariantBreach> breaches;
  OBInterface* restored = restoreAndCompare(host, model, breaches);
  if (restored) {
    host.destroy(restored);
    host.release(restored);
  }
  return breaches;
}

}  // namespace kstr::testing
