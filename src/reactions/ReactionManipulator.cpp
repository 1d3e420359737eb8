/*
 * Turns equation and species-name text into parsed reaction terms, checks them against a model's
 * naming and compartment rules, and sets them on a reaction. Every parse runs through the
 * manipulator's single parser; a parser rejection becomes a null result, while any other error
 * propagates. setReactionFromString chains the steps: parse, check every term of both sides, check
 * qualification, apply the null rule, create missing compartments before species, then set the
 * equation. Terms are raw pointers owned by whoever takes them, and smart pointers or destroyTerms
 * release them when a step fails.
 */
#include "reactions/ReactionManipulator.hpp"

#include <algorithm>

#include <obk/Exception.hpp>
#include <ks_utils/Errors.hpp>

#include "host/HostHelpers.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "quantities/BCompartment.hpp"
#include "quantities/BSpecies.hpp"
#include "reactions/BReaction.hpp"
#include "reactions/ReactionParser.hpp"

namespace {

// The placeholder species name: terms with it are skipped when species are created and are counted
// by the null rule.
constexpr const char* kNull = "null";

// Runs one parse of the parser; answers false when the parser rejected the
// text (the parser has destroyed its terms then) and lets every other error
// through.
template <class Parse>
bool parsesWithoutBadParse(ReactionParser& parser, Parse parse) {
  // Only the bad-parse identifier is swallowed, after destroyTerms clears the parser's partial
  // terms. Other ErrorIdException errors are rethrown, and other exception types pass through
  // untouched.
  try {
    parse();
    return true;
  } catch (const ErrorIdException& error) {
    if (error.getIdentifier() != ReactionParser::kBadParseId) throw;
    parser.destroyTerms();
    return false;
  }
}

// Checks every term of one side; answers how many of them are "null".
size_t checkSide(const kstrVector<ParsedReactionTerm*>& terms, const Kelbor* model) {
  // checkTerm raises on the first invalid term, so the count is returned only when every term
  // passes.
  size_t nulls = 0;
  for (const ParsedReactionTerm* term : terms) {
    bool isNull = false;
    ReactionManipulator::checkTerm(*term, model, isNull);
    if (isNull) ++nulls;
  }
  return nulls;
}

// A side breaks the null rule when it holds "null" twice, or "null" and
// another term.
bool breaksNullRule(const kstrVector<ParsedReactionTerm*>& terms, size_t nulls) {
  // Examples: 'null' alone gives nulls 1 and size 1 and is allowed; 'null + A' gives size 2 and is
  // refused; 'null + null' gives nulls 2 and is refused.
  return nulls > 1 || (nulls == 1 && terms.size() > 1);
}

// Makes sure every named species of one side exists in the model.
void createSide(ReactionManipulator& manipulator, const kstrVector<ParsedReactionTerm*>& terms,
                Kelbor* model) {
  for (const ParsedReactionTerm* term : terms) {
    // A term whose species was neither found nor made is an error only when the model has several
    // compartments; otherwise the loop moves on.
    if (term->name == kNull) continue;
    if (!manipulator.findOrCreateSpecies(model, term->name.c_str(), term->qualifier.c_str()) &&
        model->hasSeveralCompartments()) {
      // Never leave a term without its species.
      ReactionManipulator::throwEmptyCompartmentName();
    }
  }
}

void destroyTerms(kstrVector<ParsedReactionTerm*>& terms) {
  // The clear follows so that the vector keeps no pointers to destroyed terms.
  for (ParsedReactionTerm* term : terms) ParsedReactionTerm::destroy(term);
  terms.clear();
}

}  // namespace

// The parser lives as long as the manipulator. Copying is deleted so that no two manipulators hold
// and delete the same parser.
ReactionManipulator::ReactionManipulator() : parser_(new ReactionParser()) {}

ReactionManipulator::~ReactionManipulator() { delete parser_; }

// --- parsing -----------------------------------------------------------------------

ParsedReaction* ReactionManipulator::parseReaction(const char* text) {
  ReactionParser& parser = *parser_;
  // The parsed reaction is taken from the parser only after a parse that raised nothing.
  if (!parsesWithoutBadParse(parser, [&] { parser.parseEquation(text); })) {
    return nullptr;
  }
  return parser.takeParsedReaction();
}

ParsedReactionTerm* ReactionManipulator::parseSpeciesName(const std::string& text) {
  ReactionParser& parser = *parser_;
  if (!parsesWithoutBadParse(parser, [&] { parser.parseSpeciesReference(text.c_str()); })) {
    return nullptr;
  }
  return parser.takeFirstTerm();
}

ParsedReactionTerm* ReactionManipulator::parseParameterName(const std::string& text) {
  ReactionParser& parser = *parser_;
  if (!parsesWithoutBadParse(parser, [&] { parser.parseParameterReference(text.c_str()); })) {
    return nullptr;
  }
  return parser.takeFirstTerm();
}

// --- checks -------------------------------------------------------------------------

Kelbor* ReactionManipulator::modelOf(const BReaction* reaction) {
  // Only the direct parent counts: a reaction whose parent is anything but a model gives null.
  KelborComponent* parent = reaction ? reaction->getParent() : nullptr;
  return parent && parent->getEnumType() == kstr::kstrmodel ? static_cast<Kelbor*>(parent)
                                                            : nullptr;
}

BSpecies* ReactionManipulator::speciesOf(const OBInterface* instance) {
  return dynamic_cast<BSpecies*>(componentOf(instance));
}

void ReactionManipulator::throwNotInModel() {
  kstr_error("Kestrion:REACTION_NOT_IN_MODEL",
             "The reaction must belong to a model before species can be added to it.");
}

void ReactionManipulator::checkTerm(const ParsedReactionTerm& term, const Kelbor* model,
                                    bool& isNull) {
  // Species-name errors are rethrown under this class's identifier with their original message;
  // compartment-name errors get a fixed message instead.
  try {
    BSpecies::errorForInvalidNameStatic(term.name, nullptr, false);
  } catch (const ErrorIdException& error) {
    kstr_error("Kestrion:ReactionManipulator:InvalidSpeciesName", error.getMessage().c_str());
  }
  if (!term.qualifier.empty()) {
    try {
      BCompartment::errorForInvalidNameStatic(term.qualifier, nullptr);
    } catch (const ErrorIdException&) {
      kstr_error("Kestrion:ReactionManipulator:InvalidCompartmentName",
                 "Invalid compartment name.");
    }
  }
  isNull = term.name == kNull;
  // "null" stands for no species, so no compartment holds it: a qualifier
  // would only make a compartment for nothing.
  if (isNull && !term.qualifier.empty()) {
    kstr_error("Kestrion:ReactionManipulator:NullSpeciesError",
               "'null' takes no compartment qualifier.");
  }
  // Without a model, or in a model that does not have several compartments, an unqualified name
  // passes here.
  if (model && !isNull && term.qualifier.empty() && model->hasSeveralCompartments()) {
    throwEmptyCompartmentName();
  }
}

kstrVector<std::string> ReactionManipulator::missingCompartments(
    const Kelbor* model, std::initializer_list<const kstrVector<ParsedReactionTerm*>*> sides,
    const kstrVector<std::string>& extraCompartments) {
  kstrVector<std::string> missing;
  if (!model) return missing;
  auto note = [&](const std::string& name) {
    // Empty qualifiers and compartments the model already has are skipped; the find keeps each
    // name once, in first-seen order.
    if (name.empty() || model->getNamedCompartment(name)) return;
    if (std::find(missing.begin(), missing.end(), name) == missing.end()) missing.push_back(name);
  };
  for (const kstrVector<ParsedReactionTerm*>* side : sides) {
    for (const ParsedReactionTerm* term : *side) note(term->qualifier);
  }
  for (const std::string& name : extraCompartments) note(name);
  return missing;
}

void ReactionManipulator::checkQualification(
    const Kelbor* model, std::initializer_list<const kstrVector<ParsedReactionTerm*>*> sides,
    const kstrVector<std::string>& extraCompartments) {
  // Example: in a model with no compartments, terms 'c1.B' and 'A' give present 0 plus missing
  // {c1}, a total of 1, so A can join c1 once it is made. With 'c1.B', 'c2.C' and 'A' the total is
  // 2, and the call throws. A model whose top-level compartment is 'cell' throws too for 'c2.B'
  // and 'A'.
  if (!model) return;
  const auto unqualified = [](const ParsedReactionTerm* term) {
    return term->qualifier.empty() && term->name != kNull;
  };
  bool anyUnqualified = false;
  for (const kstrVector<ParsedReactionTerm*>* side : sides) {
    anyUnqualified = anyUnqualified || std::any_of(side->begin(), side->end(), unqualified);
  }
  if (!anyUnqualified) return;
  if (model->hasSeveralCompartments()) throwEmptyCompartmentName();
  // Short of several, the tree holds one compartment exactly when the model
  // has a top-level one.
  const size_t present = model->getCompartments()->empty() ? 0 : 1;
  if (present + missingCompartments(model, sides, extraCompartments).size() >= 2) {
    throwEmptyCompartmentName();
  }
}

void ReactionManipulator::throwEmptyCompartmentName() {
  kstr_error("Kestrion:ReactionManipulator:EmptyCompartmentName",
             "The model contains more than one compartment. In this situation all species "
             "must be defined as COMPARTMENT_NAME.SPECIES_NAME.");
}

void ReactionManipulator::parseSpeciesNameList(const kstrVector<std::string>& names,
                                               Kelbor* model,
                                               kstrVector<ParsedReactionTerm*>& out) {
  // sawNull is kept across the loop so that the null rule runs only after every name has been
  // parsed and checked.
  bool sawNull = false;
  try {
    for (const std::string& name : names) {
      // Until it is pushed, the term is held by the smart pointer, so a throw from the checks or
      // from push_back frees it.
      ParsedReactionTermPtr term(parseSpeciesName(name));
      if (!term) {
        kstr_error_str("Kestrion:ReactionManipulator:SpeciesParseError",
                       kstr::code(kstr::MessageCode::KS_REACTIONMANIPULATOR_SPECIESPARSEERROR),
                       name);
      }
      bool isNull = false;
      checkTerm(*term, model, isNull);
      sawNull = sawNull || isNull;
      // The list takes the term only once it has room for it.
      out.push_back(term.get());
      term.release();
    }
    checkQualification(model, {&out});
  } catch (...) {
    destroyTerms(out);
    throw;
  }
  // Example: {'null'} alone is kept, but {'null', 'A'} passes each term check and is refused here,
  // after out has been emptied.
  if (sawNull && out.size() > 1) {
    destroyTerms(out);
    kstr_error("Kestrion:ReactionManipulator:NullSpeciesError",
               kstr::code(kstr::MessageCode::KS_REACTIONMANIPULATOR_NULLSPECIESERROR));
  }
}

// --- equations --------------------------------------------------------------------------

void ReactionManipulator::setReactionFromString(BReaction* reaction, const char* text) {
  // The parsed reaction stays owned by this smart pointer, so an error raised below frees it.
  ParsedReactionPtr parsed(parseReaction(text));
  if (!parsed) {
    kstr_error("Kestrion:REACTION_PARSE_ERROR",
               kstr::code(kstr::MessageCode::KS_REACTION_PARSE_ERROR));
  }
  Kelbor* model = modelOf(reaction);
  // Every term of both sides is checked before the null rule is applied.
  const size_t reactantNulls = checkSide(parsed->reactants, model);
  const size_t productNulls = checkSide(parsed->products, model);
  // Qualification is checked across both sides together, because compartments named on either side
  // count toward the total.
  checkQualification(model, {&parsed->reactants, &parsed->products});
  if (breaksNullRule(parsed->reactants, reactantNulls) ||
      breaksNullRule(parsed->products, productNulls)) {
    kstr_error("Kestrion:ReactionManipulator:NullSpeciesError",
               "Invalid use of 'null' reactant or product.");
  }
  // Compartments are made before any species, so an unqualified term joins the model's only
  // compartment. Outside a model nothing is made.
  if (model) {
    createMissingCompartments(model, {&parsed->reactants, &parsed->products});
    createSide(*this, parsed->reactants, model);
    createSide(*this, parsed->products, model);
  }
  reaction->setReaction(parsed.get());
}

BSpecies* ReactionManipulator::findNamedSpecies(const Kelbor* model, const char* text) {
  if (!model || !text) return nullptr;
  ParsedReactionTermPtr term(parseSpeciesName(text));
  // A term that does not parse, or that names 'null', denotes no species.
  if (!term || term->name == kNull) return nullptr;
  const BCompartment* compartment = nullptr;
  if (!term->qualifier.empty()) {
    compartment = model->getNamedCompartment(term->qualifier);
  } else if (!model->hasSeveralCompartments() && !model->getCompartments()->empty()) {
    compartment = model->getCompartments()->front();
  }
  return compartment ? compartment->getNamedSpecies(term->name) : nullptr;
}

bool ReactionManipulator::removeReactantByName(BReaction* reaction, const char* name) {
  BSpecies* species = findNamedSpecies(modelOf(reaction), name);
  // The && short-circuits, so removeReactant is not called when no species was found.
  return species && reaction->removeReactant(species);
}

bool ReactionManipulator::removeProductByName(BReaction* reaction, const char* name) {
  BSpecies* species = findNamedSpecies(modelOf(reaction), name);
  return species && reaction->removeProduct(species);
}
