// What a write puts in an SBML level 2 version 1 document, decided over the
// whole model before any element is written: for every reaction, rule,
// event assignment, modifier, constant flag, start value and global copy
// of a kinetic-law parameter, what is written and, with a warning, what is
// left out or changed and why.  Every formula's names are read as the
// model's own check of its texts reads them (what the binding says they
// denote, ExpressionBasedComponent::denotes): a name the check takes is
// written, one it refuses leaves its formula out.  The converters write what the plan holds and decide
// nothing of it themselves.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sbml/SBMLExpressionObject.hpp"
#include "sbml/SBMLMathText.hpp"
#include "sbml/SBMLReaction.hpp"

class BEvent;
class BParameter;
class BReaction;
class BRule;
class BSpecies;
class ExpressionBasedComponent;
class Kelbor;
class KelborComponent;
namespace kstr {
class QuantityComponent;
}

namespace kstr::sbml {

class KELBOR_API ExportPlan {
 public:
  // A reaction to write: its species references and the math of its rate
  // (none: the reaction is written without a kinetic law).
  struct Reaction {
    BReaction* reaction;
    SBMLReaction::References references;
    MathPtr rate;
    // How many of the file's "substance" one of the substance the model
    // counts the rate in makes: the law is written as this factor times the
    // model's rate (1 when the rate counts in the file's substance).
    double factor = 1.0;
  };
  // A rule to write as the SBML rule of that kind.
  enum class RuleKind { algebraic, assignment, rate };
  struct Rule {
    BRule* rule;
    RuleKind kind;
    // The variable's SBML id (none for algebraic rules).
    std::string variableId;
    MathPtr math;
    // An initial assignment written as the reader's marked assignment rule.
    bool initial = false;
  };
  struct Assignment {
    std::string variableId;
    MathPtr math;
    // The engine's text of the event function, for the warnings of a refusal.
    std::string text;
  };
  struct Event {
    BEvent* event;
    MathPtr trigger;
    std::vector<Assignment> assignments;
  };
  // A kinetic law's parameter that a written formula outside its law names:
  // level 2 version 1 sees it only inside its law, so it is written also as
  // a global parameter of this id (and name), which those formulas name.
  struct GlobalCopy {
    const BParameter* parameter;
    std::string id;
  };

  // Plans the write of the model, with the warnings of what is left out or
  // changed (in the order: reactions, rules, events, quantities).
  explicit ExportPlan(Kelbor& model);
  ~ExportPlan();
  ExportPlan(const ExportPlan&) = delete;
  ExportPlan& operator=(const ExportPlan&) = delete;

  std::vector<Reaction>& reactions() { return reactions_; }
  std::vector<Rule>& rules() { return rules_; }
  std::vector<Event>& events() { return events_; }
  // The global copies, in the order the formulas first name them.
  const std::vector<GlobalCopy>& globalCopies() const { return globalCopies_; }
  // What is planned for the component, or null when it is left out.
  Reaction* find(const BReaction& reaction);
  Rule* find(const BRule& rule);
  Event* find(const BEvent& event);

  // The constant flag the file gives a species, compartment or parameter:
  // false for whatever a written rule or event assigns.
  bool constantOf(const QuantityComponent& quantity) const;
  // The boundary flag the file gives a species.
  bool boundaryOf(const BSpecies& species) const;
  // The initial value the file gives the quantity: the start value of an
  // initial assignment written as a value, else its own when it was given.
  // A compartment's size (decideSizes) also where its capacity is the one
  // a rule gave it (BCompartment::isCapacityFromRule) and no written rule
  // gives it at t=0 (an assignment rule of it, an algebraic rule that
  // names it while it may vary); never for a compartment of no dimensions,
  // which SBML gives no size: a size it would have is left out with the
  // warning "Kestrion:SBMLCapacityNotWritten".
  std::optional<double> initialValueOf(const QuantityComponent& quantity) const;

  // What a species becomes in the file: its value, the number the model
  // holds (which every written formula reads), as an initial concentration
  // (units of a concentration, or no units where the DefaultSpeciesDimension
  // is "concentration") or amount, and the unit texts its substance and its
  // spatial size are stated in.  A user's own concentration unit ("mM" of
  // millimole/liter), and one that does not split into a substance and a
  // volume ("nM" of mole/liter x 1e-9), is stated as the substance
  // "(nM)*liter" per litre, so that a read gives back its name.  Units the file cannot state (in
  // gram; a concentration per an area in a compartment of three
  // dimensions; any unit no SBML kind names when the write makes no unit
  // definitions) are left out, both texts empty, with the warning
  // "Kestrion:SBMLUnitsNotWritten" given here.
  struct SpeciesForm {
    bool concentration = false;
    std::optional<double> value;
    std::string substance;
    std::string spatial;
  };
  SpeciesForm speciesFormOf(const BSpecies& species) const;

  // The substance the file's "substance" states ("" for SBML's mole), the
  // one every written kinetic law counts its extent in.
  //
  // The model counts each rate in one substance.  A model that states one
  // (Kelbor::getRateSubstanceUnits: a model read from SBML) counts every
  // rate in it; a law whose species count in another is warned of with
  // "Kestrion:SBMLLawSubstanceOfModel", naming it, their units and the
  // model's, unless its rate is the factor from their substance to the
  // model's times a rate (a law the read carried so, which means what a
  // host-built model's law of that rate means in its species' substance).  A model that states none (built by the host) counts each
  // rate in the substance of the species the reaction changes (those of a
  // net stoichiometry other than 0 that are neither boundary nor constant,
  // with their units as the file states them); a law whose species
  // disagree counts in the file's substance, with the warning
  // "Kestrion:SBMLLawSubstanceDisagrees" naming it and their units, and a
  // law whose species have no units counts in it without a warning.  A
  // species that no written reaction changes never decides.
  //
  // The file's substance is the one every law counts in, where they agree
  // and level 2 version 1 can state it as "substance" (a unit of mole or
  // item, stated through a unit definition, none when the write makes no
  // unit definitions); else SBML's mole.  A law counting in another
  // substance is written as its factor (Reaction::factor) times its rate,
  // a rate in the file's substance, and every written formula that names
  // its reaction (a rate, a rule, an event's trigger and assignments)
  // reads it over that factor: each means in the file what it means in
  // the model.  (A substance of the model with no factor to mole, which no
  // read makes, is kept as the file's substance, with writeRateUnits'
  // warning.)
  const std::string& rateSubstance() const { return rateSubstance_; }

 private:
  struct RuleDraft;
  struct EventDraft;
  using WrittenNames = SBMLExpressionObject::WrittenNames;

  void planReactions();
  void decideLawSubstances();
  // Each species' substance as the file states it ("" where it states
  // none) and as the model holds it.
  using SubstancesOf = std::unordered_map<const BSpecies*, std::pair<std::string, std::string>>;
  // The substances of the species the reaction changes (rateSubstance),
  // one per meaning, as the file states them or (asWritten false) as the
  // model holds them; substancesOf keeps each species' once.
  std::vector<std::string> changedSubstances(const Reaction& planned, SubstancesOf& substancesOf,
                                             bool asWritten) const;
  std::string fileSubstanceOf(const std::string& stated, const std::vector<std::string>& counts) const;
  void writeAsFactor(Reaction& planned, double factor);
  // The formula with each name of a reaction written as a factor times its
  // rate read over that factor (names: what the formula's names denote).
  void readRatesAsTheModel(MathPtr& math, const WrittenNames& names) const;
  // The units of a species' form, without its value and without a warning;
  // unstated tells whether units it has are left out (the form then holds
  // the units the file cannot state).
  SpeciesForm unitsFormOf(const BSpecies& species, bool& unstated) const;
  void leaveOutRatesNamingReactionsNotWritten();
  void planRules();
  void planRule(BRule* rule);
  void planEvents();
  void planEvent(BEvent* event);
  void decideDynamicRules(std::vector<RuleDraft>& drafts);
  void decideEventAssignments(std::vector<EventDraft>& drafts);
  void decideInitialAssignments(std::vector<RuleDraft>& drafts);
  void leaveOutLoops(std::vector<RuleDraft*>& rules, const std::string& reason);
  void writeStartValues(std::vector<RuleDraft*>& asValues);
  std::vector<RuleDraft*> evaluationOrder(const std::vector<RuleDraft*>& rules) const;
  const WrittenNames* rateNamesOf(const KelborComponent* component) const;
  void decideFlags();
  void decideSizes();
  void decideGlobalCopies();
  bool changesOverTime(const KelborComponent* component) const;
  void keepRule(RuleDraft& draft, RuleKind kind, bool initial);
  std::vector<RuleDraft*> assignmentsFirstRead(std::vector<RuleDraft*> rules);

  // The math of a formula of the owner, with what its names denote; null
  // (with its one warning) when it cannot be written.
  MathPtr mathOf(const std::string& text, const ExpressionBasedComponent& owner, const std::string& where,
                 WrittenNames& names, const MParseTree* parsed = nullptr);
  // The id a formula of the owner names the component by: a kinetic law's
  // parameter named outside its reaction by its global copy's.
  const char* idInFormulaOf(const KelborComponent& component, const ExpressionBasedComponent& owner);
  // Every compartment of the whole tree, every species (of nested
  // compartments too) and every model parameter, in that order: the one
  // walk of the model's quantities the plan makes, for the ids a global
  // copy must avoid and the values at the start.
  const std::vector<const QuantityComponent*>& quantities();
  // Why a formula whose names are these cannot be written (a name that
  // denotes nothing, a reaction written without a rate), or "" when it can.
  std::string faultOfNames(const WrittenNames& names) const;
  bool writtenWithRate(const BReaction& reaction) const;

  Kelbor& model_;
  std::vector<Reaction> reactions_;
  std::string rateSubstance_;
  // The factor of each reaction written as a factor times its rate, by its
  // id.
  std::unordered_map<std::string, double> rateFactors_;
  std::vector<Rule> rules_;
  std::vector<Event> events_;
  std::vector<RuleDraft> ruleDrafts_;
  std::vector<EventDraft> eventDrafts_;
  // What the names of each kept reaction's rate denote (by place).
  std::vector<WrittenNames> rateNames_;
  // The rates of the reactions left out, for the start values of the
  // initial assignments that name them.
  std::unordered_map<const BReaction*, std::pair<MathPtr, WrittenNames>> unwrittenRates_;
  // Species that written reactions change (reactants and products).
  std::unordered_set<const KelborComponent*> reacting_;
  // Variables of written rate and assignment rules and of written event
  // assignments, with what assigns them (for the warning).
  std::unordered_map<const KelborComponent*, std::string> assigned_;
  std::vector<const KelborComponent*> assignedOrder_;
  // Variables of rate rules and repeated assignments written.
  std::unordered_set<const KelborComponent*> dynamicRuleVariables_;
  std::unordered_set<const KelborComponent*> eventVariables_;
  // Non-constant quantities an algebraic rule names: the rule may solve
  // for any of them.
  std::unordered_set<const KelborComponent*> algebraic_;
  std::unordered_set<const KelborComponent*> boundary_;
  // Variables of written assignment rules (repeated, and initial ones
  // written as rules): the file gives their values at t=0 by a rule.
  std::unordered_set<const KelborComponent*> assignedByRule_;
  // The size the file gives each compartment (none: left out).
  std::unordered_map<const KelborComponent*, std::optional<double>> sizes_;
  std::unordered_map<const KelborComponent*, double> startValues_;
  // Place in the lists above by component.
  std::unordered_map<const KelborComponent*, size_t> places_;
  // The id each kinetic-law parameter named outside its law would get as
  // a global copy, and the ids and names that copy ids must differ from.
  std::unordered_map<const KelborComponent*, std::string> copyIds_;
  std::unordered_set<std::string> takenIds_;
  std::vector<GlobalCopy> globalCopies_;
  std::vector<const QuantityComponent*> quantities_;
  bool quantitiesWalked_ = false;
  // The kinetic-law parameters each kept event names outside their laws.
  std::vector<std::vector<const KelborComponent*>> eventCopies_;
};

// The flags and initial value the write being made gives a quantity: its
// plan's, or the quantity's own outside a planned write.
bool plannedConstant(const QuantityComponent& quantity);
bool plannedBoundary(const BSpecies& species);
std::optional<double> plannedInitialValue(const QuantityComponent& quantity);

}  // namespace kstr::sbml
