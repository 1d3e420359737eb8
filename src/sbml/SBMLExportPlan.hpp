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
#include "sbml/SBMLLawScale.hpp"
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
    // The law is written as this factor times the model's rate, with the
    // kineticLaw's metaid marking it so (1: the rate as it stands); the
    // references' stoichiometry is the model's converted to match
    // (decideLawForms).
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

  // The substance the file's "substance" states ("" for SBML's mole): the
  // one every written kinetic law counts its extent in.
  //
  // Each law is written so that its species move in the file, by SBML's
  // rule (stoichiometry x the law's number, no conversion), as the engine
  // moves them (SBMLLawScale.hpp).  A law whose units dimensional analysis
  // accepts (those of its species' amounts per time) has its SI meaning:
  // its number is the model's rate times the rate's SI scale over the
  // file's substance (written as that factor times the rate, which every
  // written formula that names the reaction reads over the factor), each
  // reference's stoichiometry the model's times the file's substance over
  // its species' amount.  The file's substance is the amount most of the
  // species such laws change count in (the first where as many count in
  // several); a write without unit definitions states none, and each law
  // counts in its rate's own scale, so that every number of the file is the
  // model's.  Such a law whose rate has no one scale (a sum of terms of
  // different factors) is written as it stands, with the warning
  // "Kestrion:SBMLLawScaleNotCarried" naming it.  Any other law (a rate
  // constant without units, a concentration per time) has only the
  // numbers' meaning and is written as it stands, with the model's
  // stoichiometry.
  const std::string& rateSubstance() const { return rateSubstance_; }

 private:
  struct RuleDraft;
  struct EventDraft;
  using WrittenNames = SBMLExpressionObject::WrittenNames;

  void planReactions();
  void decideLawForms();
  // The units of the written rate at the place (SBMLLawScale.hpp); a rate
  // that names a reaction reads that one's.
  FormulaUnits rateUnitsOf(size_t place, const OVUnits::UnitDescription& time,
                           std::unordered_map<const BReaction*, FormulaUnits>& done,
                           std::unordered_set<const BReaction*>& pending);
  // The factor to SI of the amount the file counts its laws' extents in:
  // the amount most species that the laws carried in SI change count in,
  // which sets rateSubstance_ to the substance the file states for it.
  double fileSubstanceFactor(const std::vector<std::vector<ReferenceMeaning>>& references,
                             const std::vector<bool>& carried);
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
