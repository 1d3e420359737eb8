// Random host-built models with what the engine means at their start.
#include "support/StartMeaningModels.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include <hb/hb_test.hpp>
#include <obk/obk.hpp>
#include <testhost/TestHost.hpp>

#include "model/BQuorvixRoot.hpp"
#include "support/LawMeaning.hpp"
#include "support/SbmlMeaning.hpp"

namespace startmeaning {
namespace {

using randomformulas::Draws;
using randomformulas::Formula;
using randomformulas::FormulaMaker;
using randomformulas::Point;
using sbmlmeaning::EngineStart;
using sbmlmeaning::StartValue;

struct UserUnit {
  const char* name;
  const char* composition;
  double multiplier;
};
constexpr UserUnit kUnits[] = {
    {"oracleNanoMolar", "mole/liter", 1e-9}, {"oracleMilliMolar", "mole/liter", 1e-3},
    {"oracleMilliMole", "mole", 1e-3},       {"oracleIpmin", "item/minute", 1},
    {"oraclePercent", "dimensionless", 0.01}, {"oracleMilliLitre", "liter", 1e-3},
};

// The units the models use, by hand: each text's factor to SI (mole, cubic
// metre, second, gram; an item 1/N_A mole) and dimension.
lawmeaning::Units unitsOfText(const std::string& text) {
  using lawmeaning::Dims;
  constexpr double item = 1.0 / sbmlmeaning::kAvogadro;
  const Dims amount{1, 0, 0, 0};
  const Dims concentration{1, -3, 0, 0};
  const Dims volume{0, 3, 0, 0};
  const Dims perTime{0, 0, -1, 0};
  const Dims amountPerTime{1, 0, -1, 0};
  static const std::map<std::string, lawmeaning::Units> table = {
      {"", {1, {}}},
      {"mole", {1, amount}},
      {"molecule", {item, amount}},
      {"item", {item, amount}},
      {"micromole", {1e-6, amount}},
      {"oracleMilliMole", {1e-3, amount}},
      {"gram", {1, {0, 0, 0, 1}}},
      {"mole/liter", {1e3, concentration}},
      {"millimole/liter", {1, concentration}},
      {"oracleNanoMolar", {1e-6, concentration}},
      {"oracleMilliMolar", {1, concentration}},
      {"liter", {1e-3, volume}},
      {"milliliter", {1e-6, volume}},
      {"oracleMilliLitre", {1e-6, volume}},
      {"1/second", {1, perTime}},
      {"1/minute", {1.0 / 60, perTime}},
      {"oracleIpmin", {item / 60, amountPerTime}},
      {"item/minute", {item / 60, amountPerTime}},
      {"oraclePercent", {0.01, {}}},
  };
  return table.at(text);
}

OBInterface* added(TestHost& h, OBInterface* on, const char* method, std::initializer_list<qxArray*> args) {
  return objectOf(h.call(on, method, args, 1).at(0));
}

// Runs a host call the engine may refuse for a random model; a refused part
// is left out of the model.
bool tried(const std::function<void()>& body) { return !TestHost::errorOf(body).has_value(); }

template <size_t N>
const char* oneOf(Draws& draws, const char* const (&choices)[N]) {
  return choices[draws.pick(static_cast<int>(N))];
}

// What the maker knows of the model it builds, by the model's names.
struct Parts {
  // Every name a formula may read, "time" last.
  std::vector<std::string> names;
  // The model's numbers.
  Point base;
  // The component of each name, for its ID.
  std::map<std::string, OBInterface*> objects;
  // The species and the reactions, in the order made.
  std::vector<std::string> species;
  std::vector<std::string> compartments;
  std::vector<std::string> reactions;
  // Reactions made with no reactant and no product.
  std::set<std::string> withoutSpecies;
  // Of those, the mass-action ones: their law states no rate.
  std::set<std::string> rateNotStated;
  std::vector<std::string> lawParameters;
  // Species that are boundary or constant: no reaction changes them.
  std::set<std::string> fixed;
  // The species each reaction changes (of a net stoichiometry other than
  // 0), by reaction.
  std::map<std::string, std::vector<std::string>> changes;
  // The net stoichiometry of each species a reaction changes, by reaction.
  std::map<std::string, std::map<std::string, int>> nets;
  // The units of each quantity, by name, and each species' compartment.
  std::map<std::string, std::string> units;
  std::map<std::string, std::string> compartmentOf;
  // Species without units are concentrations (DefaultSpeciesDimension).
  bool unitlessConcentration = true;
  std::map<std::string, Formula> rates;
  // What each reaction's rate and each assigned variable's start reads.
  std::map<std::string, std::vector<std::string>> reads;
  struct Assignment {
    std::string variable;
    Formula formula;
  };
  // Initial and repeated assignments: what they give at the start.
  std::vector<Assignment> assignments;
  struct Written {
    std::string key;  // EngineStart::formulas' key, with names for ids
    Formula formula;
    std::vector<std::string> shown;
    // The name whose start it gives, and the names it reads.
    std::string variable;
    std::vector<std::string> reads;
  };
  std::vector<Written> formulas;
};

// The values at the start: the model's numbers, each scaled, then every
// reaction's rate and assignment's value, in turns until all are in
// (nothing reads itself through them).
Point startOf(const Parts& parts, double scale) {
  Point p;
  for (const auto& [name, value] : parts.base) p[name] = value * scale;
  p["time"] = 0.0;
  for (const std::string& r : parts.reactions) p[r] = std::nan("");
  for (size_t turn = 0; turn <= parts.rates.size() + parts.assignments.size(); ++turn) {
    for (const auto& [r, rate] : parts.rates) p[r] = rate.value(p);
    for (const Parts::Assignment& a : parts.assignments) p[a.variable] = a.formula.value(p);
  }
  return p;
}

// True when the start of target depends on one of the names (through the
// reactions' rates and the assignments).
bool reaches(const Parts& parts, const std::vector<std::string>& from, const std::string& target) {
  std::vector<std::string> pending = from;
  std::set<std::string> seen;
  while (!pending.empty()) {
    const std::string name = pending.back();
    pending.pop_back();
    if (name == target) return true;
    if (!seen.insert(name).second) continue;
    const auto it = parts.reads.find(name);
    if (it != parts.reads.end()) pending.insert(pending.end(), it->second.begin(), it->second.end());
  }
  return false;
}

class ModelMaker {
 public:
  ModelMaker(TestHost& h, Draws& draws) : h_(h), draws_(draws) {}

  BuiltModel make() {
    BuiltModel built;
    built.model = h_.construct("Model", {h_.str("m")});
    model_ = built.model;
    if (pick(3) == 0) {
      OBInterface* configuration = added(h_, model_, "getconfigset", {h_.str("active")});
      h_.set(objectOf(h_.get(configuration, "CompileOptions")), "DefaultSpeciesDimension", h_.str("substance"));
      parts_.unitlessConcentration = false;
    }
    built.withoutUnitDefinitions = pick(5) == 0;
    quantities();
    reactions();
    rules();
    events();
    built.start = meaning();
    built.start.verified = !TestHost::errorOf([this] { h_.call(model_, "verify"); }).has_value();
    built.summary = summary_;
    return built;
  }

 private:
  int pick(int n) { return draws_.pick(n); }

  void note(const std::string& what) { summary_ += what + "\n"; }

  void quantity(const std::string& name, OBInterface* object, double value) {
    parts_.names.push_back(name);
    parts_.base[name] = value;
    parts_.objects[name] = object;
  }

  void quantities() {
    static const char* const capacityUnits[] = {"", "", "liter", "milliliter", "oracleMilliLitre"};
    static const char* const speciesUnits[] = {
        "",     "",          "mole",           "molecule",         "item",           "mole/liter",
        "gram", "micromole", "millimole/liter", "oracleNanoMolar", "oracleMilliMolar", "oracleMilliMole"};
    static const char* const parameterUnits[] = {"",           "",           "1/second",      "oracleIpmin",
                                                 "oraclePercent", "1/minute", "oracleNanoMolar", "item/minute"};
    for (int c = 1; c <= 1 + pick(3); ++c) {
      const std::string cname = "c" + std::to_string(c);
      // Sometimes inside a compartment made before (which may itself be
      // inside another).
      std::string owner;
      if (!parts_.compartments.empty() && pick(2) == 0) {
        owner = parts_.compartments[static_cast<size_t>(pick(static_cast<int>(parts_.compartments.size())))];
      }
      OBInterface* compartment = added(h_, owner.empty() ? model_ : parts_.objects.at(owner), "addcompartment",
                                       {h_.str(cname.c_str())});
      parts_.compartments.push_back(cname);
      double size = 1;
      if (pick(2) == 0) {
        size = 0.25 + pick(8) * 0.5;
        h_.set(compartment, "Capacity", h_.num(size));
      }
      const char* units = oneOf(draws_, capacityUnits);
      if (*units) h_.set(compartment, "CapacityUnits", h_.str(units));
      parts_.units[cname] = units;
      if (pick(4) == 0) h_.set(compartment, "ConstantCapacity", h_.logical(false));
      quantity(cname, compartment, size);
      note(cname + " " + std::to_string(size) + " " + units + (owner.empty() ? "" : " in " + owner));
      for (int s = 1; s <= 2 + pick(3); ++s) {
        const std::string sname = "S" + std::to_string(s);
        OBInterface* species = added(h_, compartment, "addspecies", {h_.str(sname.c_str())});
        const double value = pick(6) == 0 ? 0.1 : 0.5 + pick(5) * 1.5;
        h_.set(species, "InitialAmount", h_.num(value));
        const char* u = oneOf(draws_, speciesUnits);
        if (*u) h_.set(species, "InitialAmountUnits", h_.str(u));
        const std::string qualified = cname + "." + sname;
        parts_.units[qualified] = u;
        parts_.compartmentOf[qualified] = cname;
        if (pick(6) == 0) {
          h_.set(species, "BoundaryCondition", h_.logical(true));
          parts_.fixed.insert(qualified);
        }
        if (pick(8) == 0) {
          h_.set(species, "ConstantAmount", h_.logical(true));
          parts_.fixed.insert(qualified);
        }
        quantity(qualified, species, value);
        parts_.species.push_back(qualified);
        note(qualified + " " + std::to_string(value) + " " + u);
      }
    }
    for (int k = 1; k <= 2 + pick(4); ++k) {
      const std::string pname = "k" + std::to_string(k);
      const double value = 0.5 + pick(7);
      OBInterface* p = added(h_, model_, "addparameter", {h_.str(pname.c_str()), h_.num(value)});
      const char* u = oneOf(draws_, parameterUnits);
      if (*u) h_.set(p, "ValueUnits", h_.str(u));
      parts_.units[pname] = u;
      if (pick(3) == 0) h_.set(p, "ConstantValue", h_.logical(false));
      quantity(pname, p, value);
      note(pname + " " + std::to_string(value) + " " + u);
    }
    // A rate constant per second or per minute, for laws in an amount per
    // time.
    const char* perTime = pick(2) == 0 ? "1/second" : "1/minute";
    const double value = 0.5 + pick(4) * 0.5;
    OBInterface* ku = added(h_, model_, "addparameter", {h_.str("ku"), h_.num(value)});
    h_.set(ku, "ValueUnits", h_.str(perTime));
    parts_.units["ku"] = perTime;
    quantity("ku", ku, value);
    note(std::string("ku ") + std::to_string(value) + " " + perTime);
  }

  // Whether the engine counts the species as a concentration.
  bool isConcentration(const std::string& species) const {
    const std::string& units = parts_.units.at(species);
    return units.empty() ? parts_.unitlessConcentration : unitsOfText(units).dims[lawmeaning::metre] < 0;
  }

  // A species' amount in the rate: the species, times its compartment for
  // a concentration.
  std::pair<std::string, std::function<double(const Point&)>> amountTerm(const std::string& species) {
    if (!isConcentration(species)) return {species, [species](const Point& p) { return p.at(species); }};
    const std::string c = parts_.compartmentOf.at(species);
    return {species + "*" + c, [species, c](const Point& p) { return p.at(species) * p.at(c); }};
  }

  // A reaction S -> T whose law is ku times S's amount (an amount per time
  // of S's units), or, sometimes, ku times S's amount plus ku times U's
  // (which no one factor carries where their amounts differ by one).
  bool lawInAnAmountPerTime(const std::string& rname) {
    const std::string s = randomSpecies();
    const std::string t = randomSpecies();
    const std::string equation = s + " -> " + (t == s ? std::string("null") : t);
    // (Named apart, not bound as a pair: a lambda captures them.)
    const auto term = amountTerm(s);
    const std::function<double(const Point&)> value = term.second;
    std::string rate = "ku*" + term.first;
    std::function<double(const Point&)> f = [value](const Point& p) { return p.at("ku") * value(p); };
    std::vector<std::pair<std::string, int>> terms{{s, -1}};
    if (t != s) terms.emplace_back(t, 1);
    std::vector<std::string> read{"ku", s};
    if (pick(4) == 0) {
      const std::string u = randomSpecies();
      const auto otherTerm = amountTerm(u);
      const std::function<double(const Point&)> otherValue = otherTerm.second;
      rate += " + ku*" + otherTerm.first;
      f = [f, otherValue](const Point& p) { return f(p) + p.at("ku") * otherValue(p); };
      read.push_back(u);
    }
    OBInterface* reaction = nullptr;
    const bool made = tried([&] {
      reaction = added(h_, model_, "addreaction", {h_.str(equation.c_str())});
      h_.set(reaction, "Name", h_.str(rname.c_str()));
      h_.set(reaction, "ReactionRate", h_.str(rate.c_str()));
    });
    if (!made) return false;
    noteChanges(rname, terms);
    parts_.rates[rname] = {rate, f};
    for (const std::string& name : std::vector<std::string>(read)) {
      if (isConcentration(name) && name != "ku") read.push_back(parts_.compartmentOf.at(name));
    }
    parts_.reads[rname] = read;
    parts_.objects[rname] = reaction;
    note(rname + ": " + equation + " rate " + rate);
    return true;
  }

  // Notes what the reaction changes: the species of a net stoichiometry
  // other than 0 (each term's stoichiometry, negative for a reactant) that
  // are neither boundary nor constant.
  void noteChanges(const std::string& rname, const std::vector<std::pair<std::string, int>>& terms) {
    std::map<std::string, int> nets;
    for (const auto& [s, n] : terms) nets[s] += n;
    for (const auto& [s, net] : nets) {
      if (net != 0 && !parts_.fixed.count(s)) {
        parts_.changes[rname].push_back(s);
        parts_.nets[rname][s] = net;
      }
    }
  }

  std::string randomSpecies() { return parts_.species[static_cast<size_t>(pick(static_cast<int>(parts_.species.size())))]; }

  // A mass-action reaction: distinct reactants (each once or twice), and
  // products none of them; its law's parameter is "kf", or sometimes the
  // name of a model parameter (which it then hides in the law).
  bool massAction(const std::string& rname) {
    std::map<std::string, int> reactants;
    for (int i = pick(3); i > 0; --i) reactants[randomSpecies()] = 1 + (pick(4) == 0);
    std::set<std::string> products;
    for (int i = pick(3); i > 0; --i) {
      const std::string s = randomSpecies();
      if (!reactants.count(s)) products.insert(s);
    }
    const auto side = [](const auto& terms, auto stoichiometry) {
      std::string text;
      for (const auto& term : terms) {
        if (!text.empty()) text += " + ";
        const int n = stoichiometry(term);
        text += (n == 1 ? "" : std::to_string(n) + " ") + std::string(key(term));
      }
      return text.empty() ? std::string("null") : text;
    };
    const std::string equation = side(reactants, [](const auto& t) { return t.second; }) + " -> " +
                                 side(products, [](const auto&) { return 1; });
    if (equation == "null -> null") {
      parts_.withoutSpecies.insert(rname);
      parts_.rateNotStated.insert(rname);
    }
    const std::string kf = pick(4) == 0 ? "k1" : "kf";
    const double value = 0.25 + pick(5) * 0.75;
    OBInterface* reaction = nullptr;
    const bool made = tried([&] {
      reaction = added(h_, model_, "addreaction", {h_.str(equation.c_str())});
      h_.set(reaction, "Name", h_.str(rname.c_str()));
      OBInterface* law = added(h_, reaction, "addkineticlaw", {h_.str("MassAction")});
      added(h_, law, "addparameter", {h_.str(kf.c_str()), h_.num(value)});
      h_.set(law, "ParameterVariableNames", h_.cell({h_.str(kf.c_str())}));
    });
    if (!made) return false;
    std::vector<std::pair<std::string, int>> terms;
    for (const auto& [s, n] : reactants) terms.emplace_back(s, -n);
    for (const std::string& s : products) terms.emplace_back(s, 1);
    noteChanges(rname, terms);
    const std::string qualified = rname + "." + kf;
    std::vector<std::string> read{qualified};
    for (const auto& [s, n] : reactants) read.push_back(s);
    parts_.rates[rname] = {"mass action " + equation, [qualified, reactants](const Point& p) {
                             double rate = p.at(qualified);
                             for (const auto& [s, n] : reactants) rate *= std::pow(p.at(s), n);
                             return rate;
                           }};
    parts_.reads[rname] = read;
    parts_.objects[rname] = reaction;
    parts_.base[qualified] = value;
    parts_.lawParameters.push_back(qualified);
    note(rname + ": " + equation + " mass action " + kf + " = " + std::to_string(value));
    return true;
  }

  static const std::string& key(const std::string& s) { return s; }
  static const std::string& key(const std::pair<const std::string, int>& t) { return t.first; }

  // A reaction of a user rate over the quantities and the parameters of the
  // laws made before it.
  bool userRate(const std::string& rname) {
    std::vector<std::string> readable = parts_.names;
    readable.insert(readable.end(), parts_.lawParameters.begin(), parts_.lawParameters.end());
    readable.push_back("time");
    FormulaMaker formulas(draws_, readable, true);
    const Formula rate = formulas.expression(3);
    std::vector<std::pair<std::string, int>> terms;
    const auto term = [&](int sign) {
      const int n = pick(4) == 0 ? 2 : 1;
      const std::string s = randomSpecies();
      terms.emplace_back(s, sign * n);
      return (n == 2 ? "2 " : "") + s;
    };
    const auto side = [&](int sign) {
      const int n = pick(4);
      if (n == 0) return std::string("null");
      std::string text = term(sign);
      if (n == 3) text += " + " + term(sign);
      return text;
    };
    const std::string equation = side(-1) + " -> " + side(1);
    if (equation == "null -> null") parts_.withoutSpecies.insert(rname);
    OBInterface* reaction = nullptr;
    if (!tried([&] { reaction = added(h_, model_, "addreaction", {h_.str(equation.c_str())}); })) return false;
    noteChanges(rname, terms);
    h_.set(reaction, "Name", h_.str(rname.c_str()));
    if (!tried([&] { h_.set(reaction, "ReactionRate", h_.str(rate.text.c_str())); })) {
      parts_.objects[rname] = reaction;
      note(rname + ": " + equation + " without rate");
      return true;
    }
    parts_.rates[rname] = rate;
    parts_.reads[rname] = randomformulas::namesRead(rate.text, readable);
    parts_.objects[rname] = reaction;
    note(rname + ": " + equation + " rate " + rate.text);
    return true;
  }

  void reactions() {
    for (int r = 1; r <= 1 + pick(4); ++r) {
      const std::string rname = "R" + std::to_string(r);
      const int kind = pick(3);
      const bool made = kind == 0 ? massAction(rname) : kind == 1 ? userRate(rname) : lawInAnAmountPerTime(rname);
      if (made) parts_.reactions.push_back(rname);
    }
    for (const auto& [rname, rate] : parts_.rates) {
      parts_.formulas.push_back({"rate " + rname, rate, {"'" + rname + "'"}, rname, parts_.reads[rname]});
    }
  }

  // What a rule may read: every name but those whose start depends on
  // its variable (an assignment would then read itself).
  std::vector<std::string> readableBy(const std::string& variable, bool assignment) {
    std::vector<std::string> readable;
    std::vector<std::string> all = parts_.names;
    all.insert(all.end(), parts_.lawParameters.begin(), parts_.lawParameters.end());
    all.insert(all.end(), parts_.reactions.begin(), parts_.reactions.end());
    all.push_back("time");
    for (const std::string& n : all) {
      if (assignment && (n == variable || reaches(parts_, {n}, variable))) continue;
      if (!parts_.base.count(n) && n != "time" && !parts_.rates.count(n)) continue;  // a reaction without rate
      readable.push_back(n);
    }
    return readable;
  }

  void addRule(const std::string& type, const std::string& variable) {
    const bool assignment = type != "rate";
    const std::vector<std::string> readable = readableBy(variable, assignment);
    FormulaMaker right(draws_, readable, true, type == "initialAssignment");
    const Formula f = right.expression(3);
    const std::string text = variable + " = " + f.text;
    if (!tried([&] { added(h_, model_, "addrule", {h_.str(text.c_str()), h_.str(type.c_str())}); })) return;
    note(type + ": " + text);
    const std::string kind = type == "rate" ? "raterule " : type == "initialAssignment" ? "initial " : "assignment ";
    const std::vector<std::string> read = randomformulas::namesRead(f.text, readable);
    parts_.formulas.push_back({kind + variable, f, {text}, assignment ? variable : "", read});
    if (!assignment) return;
    assigned_.insert(variable);
    parts_.assignments.push_back({variable, f});
    parts_.reads[variable] = read;
  }

  // Rules of every type on species, compartments and parameters: at most
  // one initial or repeated assignment on each, and a rate rule only beside
  // an initial assignment or on its own.
  void rules() {
    std::set<std::string> rated;
    // A compartment whose size a rule sets: at the start, over the time, or
    // at all times.
    if (pick(2) == 0) {
      const std::string c = parts_.compartments[static_cast<size_t>(pick(static_cast<int>(parts_.compartments.size())))];
      static const char* const types[] = {"initialAssignment", "repeatedAssignment", "rate"};
      const std::string type = oneOf(draws_, types);
      if (type == "rate") {
        rated.insert(c);
      } else {
        if (type == "repeatedAssignment") repeated_.insert(c);
      }
      addRule(type, c);
    }
    for (int i = 0; i < 1 + pick(4); ++i) {
      const std::string variable = parts_.names[static_cast<size_t>(pick(static_cast<int>(parts_.names.size())))];
      const int type = pick(3);
      if (type == 2) {
        if (rated.count(variable) || repeated_.count(variable)) continue;
        rated.insert(variable);
        addRule("rate", variable);
        continue;
      }
      if (assigned_.count(variable) || (type == 1 && rated.count(variable))) continue;
      if (type == 1) repeated_.insert(variable);
      addRule(type == 0 ? "initialAssignment" : "repeatedAssignment", variable);
      if (type == 0 && pick(3) == 0 && !rated.count(variable)) {
        rated.insert(variable);
        addRule("rate", variable);
      }
    }
    if (pick(3) == 0) algebraic();
  }

  // An algebraic rule that determines a parameter z of its own.
  void algebraic() {
    std::vector<std::string> readable = readableBy("z", true);
    FormulaMaker right(draws_, readable);
    const Formula f = right.expression(2);
    const std::string text = "z - (" + f.text + ")";
    OBInterface* z = nullptr;
    const bool made = tried([&] {
      z = added(h_, model_, "addparameter", {h_.str("z"), h_.num(1)});
      h_.set(z, "ConstantValue", h_.logical(false));
      added(h_, model_, "addrule", {h_.str(text.c_str()), h_.str("algebraic")});
    });
    if (!made) return;
    note("algebraic: " + text);
    quantity("z", z, 1);
    std::vector<std::string> read = randomformulas::namesRead(f.text, readable);
    read.push_back("z");
    parts_.formulas.push_back(
        {"algebraic 1", {text, [f](const Point& p) { return p.at("z") - f.value(p); }}, {text}, "", read});
  }

  void events() {
    for (int e = 1; e <= pick(3); ++e) {
      const std::string ename = "E" + std::to_string(e);
      const std::vector<std::string> readable = readableBy("", false);
      FormulaMaker formulas(draws_, readable);
      const Formula trigger = formulas.condition(2);
      std::map<std::string, Formula> assignments;
      for (int a = 0; a < 1 + pick(2); ++a) {
        const std::string variable = parts_.names[static_cast<size_t>(pick(static_cast<int>(parts_.names.size())))];
        assignments.emplace(variable, formulas.expression(2));
      }
      std::vector<std::string> texts;
      for (const auto& [variable, f] : assignments) texts.push_back(variable + " = " + f.text);
      OBInterface* event = addEvent(h_, model_, ename, trigger.text, texts);
      if (!event) continue;
      parts_.objects[ename] = event;
      note(ename + ": " + trigger.text);
      parts_.formulas.push_back({"trigger " + ename, trigger, {"'" + ename + "'"}, "",
                                 randomformulas::namesRead(trigger.text, readable)});
      size_t i = 0;
      for (const auto& [variable, f] : assignments) {
        parts_.formulas.push_back({"event " + ename + " " + variable, f, {texts[i++], "'" + ename + "'"}, "",
                                   randomformulas::namesRead(f.text, readable)});
      }
    }
  }

  std::string idOf(const std::string& name) {
    const auto it = parts_.objects.find(name);
    return it == parts_.objects.end() ? name : h_.getString(it->second, "ID");
  }

  // The formula key with ids in place of names.
  std::string keyWithIds(const std::string& key) {
    std::istringstream words(key);
    std::string kind;
    words >> kind;
    std::string text = kind;
    for (std::string word; words >> word;) text += " " + (kind == "algebraic" ? word : idOf(word));
    return text;
  }

  EngineStart meaning() {
    const Point start = startOf(parts_, 1.0);
    const Point near = startOf(parts_, 1.0 + 1e-13);
    const auto value = [](const Formula& f, const Point& p, const Point& q) {
      const double v = f.value(p);
      return StartValue{v, sbmlmeaning::sameValue(v, f.value(q))};
    };
    EngineStart engine;
    engine.noExcuse = {"Kestrion:SBMLNameDoesNotResolve"};
    for (const std::string& name : parts_.names) {
      const double v = start.at(name);
      engine.quantities[idOf(name)] = StartValue{v, sbmlmeaning::sameValue(v, near.at(name))};
    }
    for (const std::string& r : parts_.withoutSpecies) engine.reactionsWithoutSpecies.insert(idOf(r));
    for (const std::string& r : parts_.rateNotStated) engine.ratesNotStated.insert(idOf(r));
    for (const Parts::Written& w : parts_.formulas) {
      std::vector<std::string> reads;
      for (const std::string& name : w.reads) reads.push_back(idOf(name));
      engine.formulas[keyWithIds(w.key)] = {value(w.formula, start, near), w.shown,
                                            w.variable.empty() ? "" : idOf(w.variable), reads, w.formula.refused};
    }
    speeds(engine, start, near);
    return engine;
  }

  // A species' amount: the factor of its units and of its compartment's
  // where it is a concentration, and their dimension.
  lawmeaning::Units amountOf(const std::string& species) const {
    lawmeaning::Units u = unitsOfText(parts_.units.at(species));
    const bool concentration =
        parts_.units.at(species).empty() ? parts_.unitlessConcentration : u.dims[lawmeaning::metre] < 0;
    if (!concentration) return u;
    const lawmeaning::Units size = unitsOfText(parts_.units.at(parts_.compartmentOf.at(species)));
    u.factor *= size.factor;
    for (int b = 0; b < lawmeaning::kBases; ++b) u.dims[static_cast<size_t>(b)] += size.dims[static_cast<size_t>(b)];
    return u;
  }

  // Each species' rate of change at the start, in its own units per second:
  // each law's SI value over the factor of the species' amount where the
  // engine's unit conversion gives the law its meaning, else its number.
  void speeds(EngineStart& engine, const Point& start, const Point& near) {
    std::map<std::string, lawmeaning::Units> units;
    for (const auto& [name, text] : parts_.units) units[name] = unitsOfText(text);
    units["time"] = {1, {0, 0, 1, 0}};
    // Two points of the state where every value is of the order of one
    // (the start may hold zeros that hide a term), for the law's factor and
    // dimension.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> draw(0.5, 2.0);
    std::vector<Point> points(2, start);
    for (Point& p : points) {
      for (auto& [name, v] : p) v = draw(rng);
    }
    for (const std::string& s : parts_.species) {
      if (!parts_.fixed.count(s)) engine.speeds[idOf(s)] = {};
    }
    for (const auto& [rname, nets] : parts_.nets) {
      const auto rate = parts_.rates.find(rname);
      if (rate == parts_.rates.end()) continue;
      std::vector<lawmeaning::Dims> perTime;
      for (const auto& [s, net] : nets) {
        lawmeaning::Dims d = amountOf(s).dims;
        d[lawmeaning::second] -= 1;
        perTime.push_back(d);
      }
      const lawmeaning::Meaning law = lawmeaning::meaningOf(rate->second, points, units, perTime);
      if (law.kind == lawmeaning::Kind::notCarried) engine.notCarried.insert(idOf(rname));
      const double v = rate->second.value(start);
      // A law whose meaning is not known here moves its species by a value
      // not compared.
      const bool stable =
          law.kind != lawmeaning::Kind::unknown && sbmlmeaning::sameValue(v, rate->second.value(near));
      for (const auto& [s, net] : nets) {
        EngineStart::Speed& speed = engine.speeds[idOf(s)];
        const double change = law.kind == lawmeaning::Kind::si ? law.scale * v / amountOf(s).factor : v;
        speed.value.value += net * change;
        speed.magnitude = std::max(speed.magnitude, std::fabs(net * change));
        speed.value.stable = speed.value.stable && stable;
        speed.reactions.push_back(idOf(rname));
      }
    }
  }

  TestHost& h_;
  Draws& draws_;
  OBInterface* model_ = nullptr;
  Parts parts_;
  std::set<std::string> assigned_;
  std::set<std::string> repeated_;
  std::string summary_;
};

}  // namespace

OBInterface* addEvent(TestHost& host, OBInterface* model, const std::string& name, const std::string& trigger,
                      const std::vector<std::string>& functions) {
  OBInterface* event = nullptr;
  const bool made = tried([&] {
    qxArray* cell = host.own(qxCreateCellMatrix(1, functions.size()));
    for (size_t i = 0; i < functions.size(); ++i) qxSetCell(cell, i, qxCreateString(functions[i].c_str()));
    event = added(host, model, "addevent", {host.str(trigger.c_str()), cell});
  });
  if (!made) return nullptr;
  host.set(event, "Name", host.str(name.c_str()));
  return event;
}

void addUnits(TestHost& host) {
  for (const UserUnit& u : kUnits) {
    OBInterface* unit = host.construct("Unit", {host.str(u.name), host.str(u.composition), host.num(u.multiplier)});
    host.call(getOBIRoot(), "addtolibrary", {host.handle(unit)}, 1);
  }
}

void removeUnits(TestHost& host) {
  for (const UserUnit& u : kUnits) {
    host.call(getOBIRoot(), "removefromlibrary", {host.str("unit"), host.str(u.name)});
  }
}

BuiltModel buildModel(TestHost& host, Draws& draws) { return ModelMaker(host, draws).make(); }

std::string writeModel(TestHost& host, OBInterface* service, const BuiltModel& built, const std::string& file,
                       std::vector<sbmlmeaning::Warning>& warnings) {
  host.clearLogs();
  std::string text;
  if (built.withoutUnitDefinitions) {
    host.call(service, "sbmlwrite", {host.handle(built.model), host.str(file.c_str()), host.logical(true)});
    std::ifstream in(file, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    text = textOf(host.call(service, "sbmlwrite", {host.handle(built.model)}, 1).at(0));
  }
  for (const hbRecordedWarning& w : host.warnings()) warnings.emplace_back(w.id, w.text);
  return text;
}

}  // namespace startmeaning
