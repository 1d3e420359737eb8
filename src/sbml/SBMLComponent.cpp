// The converter base, the conversion session and the helpers every
// converter uses.
#include "sbml/SBMLComponent.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>

#include <sbml/SBMLTypes.h>

#include <obk/OBDispatch.hpp>

#include <ks_utils/Errors.hpp>
#include <ks_utils/Identifiers.hpp>
#include <ks_utils/StringHelpers.hpp>

#include "configsets/KStrConfigurationSetApi.hpp"
#include "core/KelborComponent.hpp"
#include "core/ModelComponentProps.hpp"
#include "core/QuantityComponent.hpp"
#include "host/Host.hpp"
#include "host/HostHelpers.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "quantities/BCompartment.hpp"
#include "quantities/BSpecies.hpp"
#include "sbml/SBMLConversionContext.hpp"
#include "sbml/SBMLNumberText.hpp"
#include "sbml/SBMLXmlText.hpp"

using Code = kstr::MessageCode;

// --- the converter base ---------------------------------------------------------------

SBMLComponent::SBMLComponent(SBase* element) : element_(element) {}

SBMLComponent::~SBMLComponent() { clearInterface(); }

void SBMLComponent::bindInterface(OBInterface* instance, bool owned) {
  OBInterface* old = interface_;
  const bool ownedOld = ownsInterface_;
  interface_ = instance;
  ownsInterface_ = owned && instance != nullptr;
  if (ownedOld && old) old->releaseReference();
}

KelborComponent* SBMLComponent::getComponent() const { return componentOf(interface_); }

namespace kstr::sbml {

// --- the session ------------------------------------------------------------------------

namespace {

struct ProcessState {
  SBMLConversionContext* context = nullptr;
  const OBDataType* converters[5] = {};
};

ProcessState& state() {
  static ProcessState s;
  return s;
}

const char* const kTypeNames[5] = {"handle", "handle vector", "string", "NReals", "string vector"};

}  // namespace

ConversionSession::ConversionSession(SBMLConversionContext* context) {
  ProcessState& s = state();
  if (s.context) {
    throw ErrorIdException("Kestrion:SBMLReadWriteBusy",
                           "An SBML read or write is already running; they cannot be nested.");
  }
  for (int i = 0; i < 5; ++i) {
    OBDataType* type = OBTypeRepository::getType(kTypeNames[i], true);
    s.converters[i] = type ? type->getConverter() ? type : nullptr : nullptr;
  }
  s.context = context;
}

ConversionSession::~ConversionSession() {
  ProcessState& s = state();
  s.context = nullptr;
  for (auto& converter : s.converters) converter = nullptr;
}

SBMLConversionContext& currentContext() {
  if (!state().context) {
    throw ErrorIdException("Kestrion:SBMLNoConversion", "No SBML read or write is running.");
  }
  return *state().context;
}

bool isConversionRunning() { return state().context != nullptr; }

const OBDataType* valueConverter(ValueType type) {
  const OBDataType* converter = state().converters[static_cast<int>(type)];
  if (!converter) {
    throw ErrorIdException("Kestrion:SBMLNoConversion", "No SBML read or write is running.");
  }
  return converter;
}

// --- host calls ---------------------------------------------------------------------------

HostArgs::~HostArgs() {
  for (qxArray* a : arrays_) qxDestroyArray(a);
}

HostArgs& HostArgs::handle(OBInterface* instance) {
  arrays_.push_back(valueConverter(ValueType::handle)->toHost(instance));
  return *this;
}

HostArgs& HostArgs::handles(const std::vector<OBInterface*>& instances) {
  Vector vector;
  for (OBInterface* instance : instances) vector.addElement(instance);
  arrays_.push_back(valueConverter(ValueType::handleVector)->toHost(&vector));
  return *this;
}

HostArgs& HostArgs::text(const std::string& value) {
  arrays_.push_back(valueConverter(ValueType::string)->toHost(value.c_str()));
  return *this;
}

HostArgs& HostArgs::reals(const std::vector<double>& values) {
  qxArray* a = qxCreateDoubleMatrix(1, values.size(), qxREAL);
  if (!values.empty()) std::memcpy(qxGetPr(a), values.data(), values.size() * sizeof(double));
  arrays_.push_back(a);
  return *this;
}

HostArgs& HostArgs::cellOfTexts(const std::vector<std::string>& values) {
  qxArray* cell = qxCreateCellMatrix(1, values.size());
  for (size_t i = 0; i < values.size(); ++i) qxSetCell(cell, i, qxCreateString(values[i].c_str()));
  arrays_.push_back(cell);
  return *this;
}

HostArgs& HostArgs::logical(bool value) {
  arrays_.push_back(qxCreateLogicalScalar(value));
  return *this;
}

namespace {

[[noreturn]] void throwLastHostError() {
  const char* id = nullptr;
  const char* msg = nullptr;
  qxGetLastErrIdAndMsg(&id, &msg);
  throw ErrorIdException(id ? id : "", msg ? msg : "");
}

// Runs the call; the output array (when any) is handed to the caller.
qxArray* callHost(const char* function, HostArgs& args, bool trap) {
  qxArray* out[1] = {nullptr};
  if (trap) {
    if (inCallFcnWithTrap(1, out, args.size(), args.data(), function, true) == 1) {
      qxDestroyArray(out[0]);
      throwLastHostError();
    }
  } else {
    try {
      inCallFcn(1, out, args.size(), args.data(), function);
    } catch (const IUserException&) {
      qxDestroyArray(out[0]);
      throwLastHostError();
    }
  }
  return out[0];
}

}  // namespace

OBInterface* callHostForHandle(const char* function, HostArgs& args, bool trap) {
  qxArray* out = callHost(function, args, trap);
  OBInterface* result = nullptr;
  if (out && qxIsHandleArray(out) && qxGetNumberOfElements(out) == 1) {
    result = static_cast<OBInterface*>(valueConverter(ValueType::handle)->fromHost(out));
  }
  qxDestroyArray(out);
  return result;
}

std::string callHostForText(const char* function, HostArgs& args) {
  qxArray* out = callHost(function, args, true);
  if (!out || !qxIsChar(out)) {
    qxDestroyArray(out);
    throwLastHostError();
  }
  std::string text = qxArrayToStdString(out);
  qxDestroyArray(out);
  return text;
}

OBInterface* callAddForNamed(const char* function, HostArgs& args, const std::string& name,
                             const char* reservedId) {
  try {
    return callHostForHandle(function, args, false);
  } catch (const ErrorIdException& e) {
    const bool reserved = name.find("->") != std::string::npos;
    if (reserved && (e.getIdentifier() == reservedId ||
                     e.getIdentifier() == "Kestrion:ADDSPECIES_INVALIDNAME_RESERVED_CHARS")) {
      kstr_error("Kestrion:ADDSPECIES_INVALIDNAME_RESERVED_CHARS_SBML",
                 kstr::code(Code::KS_ADDSPECIES_INVALIDNAME_RESERVED_CHARS_SBML), name.c_str());
    }
    throw;
  }
}

void refuseValue(const char* attribute, const std::string& what, double value) {
  char shown[32];
  if (std::isfinite(value)) {
    std::snprintf(shown, sizeof shown, "%.15g", value);
  } else {
    std::snprintf(shown, sizeof shown, "%s", std::isnan(value) ? "NaN" : value > 0 ? "INF" : "-INF");
  }
  kstr_error("Kestrion:SBMLValueNotReadable", kstr::code(Code::KS_SBML_VALUE_NOT_READABLE), attribute, what.c_str(),
             shown);
}

namespace {

// Whether the id is one of SBML's unit kinds in the level and version of the
// document read (level 2 version 1 when there is none).
bool isUnitKindOfTheFile(const std::string& id) {
  const Model* model = currentContext().getSBMLModel();
  const unsigned level = model ? model->getLevel() : 2;
  const unsigned version = model ? model->getVersion() : 1;
  return UnitKind_isValidUnitKindString(id.c_str(), level, version) != 0;
}

}  // namespace

std::string hostUnitFor(const std::string& sbmlUnit) {
  if (sbmlUnit.empty()) return std::string();
  SBMLConversionContext& context = currentContext();
  if (context.isSBMLUnitNotRead(sbmlUnit)) {
    if (context.firstNoticeOfUnitNotRead(sbmlUnit)) {
      hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLUnitNotRead", kstr::code(Code::KS_SBML_UNIT_NOT_READ),
                    sbmlUnit.c_str());
    }
    return std::string();
  }
  if (const std::string* known = context.findHostUnitForSBMLUnit(sbmlUnit)) return *known;
  if (isUnitKindOfTheFile(sbmlUnit)) return sbmlUnit;
  // An id the file neither defines nor takes from SBML means nothing the
  // file says: a unit of the library that happens to share its name would
  // give the values a meaning the file never gave them.
  if (context.firstNoticeOfUnitNotRead(sbmlUnit)) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLUnitNotDefined", kstr::code(Code::KS_SBML_UNIT_NOT_DEFINED),
                  sbmlUnit.c_str());
  }
  return std::string();
}

bool constantAsRead(const SBase& element, const std::string& id, bool constant) {
  if (element.getLevel() != 1) return constant;
  const Model* model = element.getModel();
  return !(model && (model->getRule(id) || currentContext().findAlgebraicRuleNaming(id)));
}

bool setUnitsOrWarn(kstr::QuantityComponent& component, const std::string& units, const char* kind,
                    const std::string& shownUnits) {
  try {
    component.setUnits(units);
    return true;
  } catch (const ErrorIdException&) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:UnableToSetUnits", kstr::code(Code::KS_UNABLE_TO_SET_UNITS),
                  kind, component.getName().c_str(), shownUnits.c_str());
    return false;
  }
}

std::string shownName(const KelborComponent& component) {
  if (!component.getName().empty()) return component.getName();
  std::string shown = component.getDefaultName();
  if (shown.empty() && component.getID()) shown = component.getID();
  return shown;
}

namespace {

// Whether the id is one this tool makes for a component that has none
// (createValidPELLAMIdFromUuidString): "x" and 32 lower-case hex digits,
// which tell a user nothing.
bool isMadeId(const std::string& id) {
  return id.size() == 33 && id[0] == 'x' &&
         std::all_of(id.begin() + 1, id.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) ||
                                                                   (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::string shownReadName(const SBase& element, const std::string& defaultName) {
  if (element.isSetName() && !STDStringHelpers::isAllWhitespace(element.getName())) return element.getName();
  if (!element.isSetId() || isMadeId(element.getId())) return defaultName;
  return defaultName + " (id " + element.getId() + ")";
}

std::string shownReadName(const SBase& element, const KelborComponent& component) {
  return component.getName().empty() ? shownReadName(element, shownName(component)) : component.getName();
}

std::string shownWithFileId(const SBase& element, const std::string& shown) {
  if (!element.isSetId() || isMadeId(element.getId()) || shown == element.getId()) return shown;
  const std::string id = " (id " + element.getId() + ")";
  return shown.ends_with(id) ? shown : shown + id;
}

namespace {

bool reportRefusal(int status, const char* attribute, std::string_view value, const char* kind,
                   const std::string& name) {
  hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLAttributeNotWritten",
                kstr::code(Code::KS_SBML_ATTRIBUTE_NOT_WRITTEN), attribute, std::string(value).c_str(), kind,
                name.c_str(), OperationReturnValue_toString(status));
  return false;
}

}  // namespace

bool checkSetter(int status, const char* attribute, std::string_view value, const KelborComponent& component) {
  if (status == LIBSBML_OPERATION_SUCCESS) return true;
  return reportRefusal(status, attribute, value, component.getType(), shownName(component));
}

bool checkSetter(int status, const char* attribute, double value, const KelborComponent& component) {
  if (status == LIBSBML_OPERATION_SUCCESS) {
    noteWrittenNumber(value);
    return true;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return checkSetter(status, attribute, std::string_view(text), component);
}

bool checkSetter(int status, const char* attribute, std::string_view value, const SBase& element) {
  if (status == LIBSBML_OPERATION_SUCCESS) return true;
  const std::string name = element.isSetId() ? element.getId() : element.isSetName() ? element.getName() : "";
  return reportRefusal(status, attribute, value, element.getElementName().c_str(), name);
}

// --- names ---------------------------------------------------------------------------------


void replaceBracketsInName(std::string& name, kstr::bcomptype kind) {
  if (name.find_first_of("[]") == std::string::npos) return;
  std::string renamed = name;
  for (char& c : renamed) {
    if (c == '[') c = '(';
    if (c == ']') c = ')';
  }
  hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLBracketedNameUpdated",
                kstr::code(Code::KS_BRACKETED_NAME_UPDATED), kstr::componentTypeKeyword(kind), name.c_str(),
                renamed.c_str());
  name = renamed;
}

std::string formulaNameOf(const KelborComponent& component) {
  std::string name;
  if (component.getEnumType() == kstr::species) {
    component.getPQN(name);
    return name;
  }
  name = component.getName();
  bracketNameIfNotValidIdentifier(name);
  return name;
}

std::string assignedVariableName(SBMLConversionContext& context, const std::string& id) {
  SBMLComponent* converter = context.findParameterConverter(id);
  if (!converter) converter = context.findSpeciesConverter(id);
  if (!converter) converter = context.findCompartmentConverter(id);
  KelborComponent* component = converter ? converter->getComponent() : nullptr;
  return component ? formulaNameOf(*component) : std::string();
}

Kelbor* modelOf(const KelborComponent& component) {
  const auto data = component.getModelGlobalData();
  return data ? data->model : nullptr;
}

bool unitlessIsConcentration(const BSpecies& s) {
  const BCompartment* compartment = s.getCompartment();
  return unitlessIsConcentration(modelOf(s), compartment && compartment->getSpatialDimensions() == 0);
}

bool unitlessIsConcentration(const Kelbor* model, bool dimensionless) {
  if (dimensionless) return false;
  const KStrConfigurationSetApi* configuration = model ? model->getActiveConfigSet() : nullptr;
  const KStrCompileConfigSetApi* options = configuration ? configuration->getCompileOptions() : nullptr;
  return !options || options->getDefaultSpeciesDimension() == 1;
}

namespace {

// The place in types of the text the instance's "Type" reads as, as the
// host's queries read it, or types.size() when it reads as none: the
// component's own type when the property is the engine's component
// property, otherwise through the host.
size_t typePlaceOf(OBInterface* instance, OBPropInfo* property, std::span<const char* const> types) {
  if (!instance->isValid()) return types.size();
  if (dynamic_cast<const ModelComponent_TypePIT*>(property)) {
    if (const KelborComponent* component = componentOf(instance)) {
      const char* own = component->getType();
      for (size_t i = 0; i < types.size(); ++i) {
        if (std::strcmp(own ? own : "", types[i]) == 0) return i;
      }
      return types.size();
    }
  }
  qxArray* have = obkTryGetProperty(instance, "Type");
  size_t place = types.size();
  for (size_t i = 0; i < types.size() && have && place == types.size(); ++i) {
    qxArray* wanted = qxCreateString(types[i]);
    if (obkHostValuesEqual(have, wanted)) place = i;
    qxDestroyArray(wanted);
  }
  qxDestroyArray(have);
  return place;
}

// The descendants of node whose "Type" is one of the keywords, in the
// order of the host's "kstrselect" (pre-order, not entering "Model"
// instances), each in the list of its keyword.  Every component answers
// its type from the engine, without a host array made and compared for
// each.
//
// A class's "Type" property and whether it is "Model" are looked up once
// per class met in a row: siblings are mostly of one class.
struct ClassFacts {
  const OBClass* cls = nullptr;
  OBPropInfo* type = nullptr;
  bool isModel = false;
};

// The walk follows the host tree's own links, without recursion: a chain of
// compartments nests as deep as the read admits.
void collectOfTypes(const OBInterface* node, std::span<const char* const> types,
                    std::vector<std::vector<OBInterface*>>& out, ClassFacts& facts) {
  OBInterface* child = node->getFirstChild();
  while (child) {
    const OBClass* cls = child->getClass();
    if (cls != facts.cls) {
      facts.cls = cls;
      facts.type = child->getProperty("Type");
      facts.isModel = std::strcmp(cls->getName(), "Model") == 0;
    }
    if (facts.type) {
      if (const size_t place = typePlaceOf(child, facts.type, types); place < types.size()) out[place].push_back(child);
    }
    if (!facts.isModel && child->getFirstChild()) {
      child = child->getFirstChild();
      continue;
    }
    while (child != node && !child->getRight()) child = child->getUp();
    child = child == node ? nullptr : child->getRight();
  }
}

}  // namespace

std::vector<std::vector<OBInterface*>> findChildrenByTypes(const SBMLComponent& converter,
                                                           std::span<const char* const> types) {
  std::vector<std::vector<OBInterface*>> found(types.size());
  if (OBInterface* scope = converter.getInterface()) {
    scope->checkValid();
    ClassFacts facts;
    collectOfTypes(scope, types, found, facts);
  }
  for (const auto& list : found) {
    for (OBInterface* instance : list) instance->getReference();
  }
  return found;
}

}  // namespace kstr::sbml

// --- notes and annotation ------------------------------------------------------------------

namespace kstr::sbml {

namespace {

// The XML text of the node's children: the content of a notes element
// without its own tags.
std::string innerXml(const XMLNode& node) {
  std::string text;
  for (unsigned i = 0; i < node.getNumChildren(); ++i) {
    if (!text.empty()) text += "\n";
    text += node.getChild(i).toXMLString();
  }
  return text;
}

std::string trimBlanks(const char* text) {
  std::string s(text);
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

[[noreturn]] void misplacedAnnotationTag(const KelborComponent& component) {
  kstr_error("SBML:InvalidXMLFieldSyntax", kstr::code(Code::KS_SBMLCOMPONENT_FIELD_INVALID_SYNTAX),
             "annotation", component.getType(), shownName(component).c_str(), "Annotation",
             "<annotation>", "</annotation>");
}

std::string lowerCase(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

constexpr size_t kCloseTagLength = 13;  // "</annotation>"

// The annotation text to check: the trimmed text with its tags, added where
// they are missing.  Tags are found in any case and written in SBML's
// ("<ANNOTATION>" opens the annotation).
std::string annotationWithTags(const std::string& trimmed, const KelborComponent& component) {
  const std::string lower = lowerCase(trimmed);
  size_t open = lower.find("<annotation>");
  if (open == std::string::npos) open = lower.find("<annotation");
  // The last closing tag closes the annotation; any other is inside it.
  const size_t close = lower.rfind("</annotation>");
  const bool endsWithClose = close != std::string::npos && close + kCloseTagLength == lower.size();
  if (open == std::string::npos && close == std::string::npos) {
    return "<annotation>" + trimmed + "</annotation>";
  }
  std::string text = trimmed;
  if (open != std::string::npos && open == 0) text.replace(1, 10, "annotation");
  if (endsWithClose) text.replace(close, kCloseTagLength, "</annotation>");
  if (close == std::string::npos) {
    if (open != 0) misplacedAnnotationTag(component);
    return text + "</annotation>";
  }
  if (open == std::string::npos) {
    if (!endsWithClose) misplacedAnnotationTag(component);
    return "<annotation>" + text;
  }
  if (open != 0 || !endsWithClose) misplacedAnnotationTag(component);
  return text;
}

// Whether the start tag (lower case, from "<annotation" to its ">") is
// SBML's annotation element: no prefix, and no default namespace of its own
// other than an SBML one.  <annotation xmlns="urn:x"> is another
// vocabulary's element of that name.
bool isSbmlAnnotationTag(const std::string& tag) {
  constexpr size_t kName = 11;  // "<annotation"
  if (tag.size() <= kName || !(std::isspace(static_cast<unsigned char>(tag[kName])) || tag[kName] == '>' ||
                               tag[kName] == '/')) {
    return false;
  }
  for (size_t at = tag.find("xmlns", kName); at != std::string::npos; at = tag.find("xmlns", at + 5)) {
    if (!std::isspace(static_cast<unsigned char>(tag[at - 1]))) continue;
    size_t next = tag.find_first_not_of(" \t\r\n", at + 5);
    if (next == std::string::npos || tag[next] != '=') continue;
    next = tag.find_first_not_of(" \t\r\n", next + 1);
    if (next == std::string::npos || (tag[next] != '"' && tag[next] != '\'')) return false;
    return tag.compare(next + 1, 30, "http://www.sbml.org/sbml/level") == 0;
  }
  return true;
}

// The annotation with its tags; an annotation whose content is again SBML's
// annotation element (in any case) is that element.
std::string annotationToCheck(const std::string& trimmed, const KelborComponent& component) {
  std::string text = annotationWithTags(trimmed, component);
  for (;;) {
    const size_t openEnd = text.find('>');
    if (openEnd == std::string::npos || text.compare(0, 12, "<annotation>") != 0) return text;
    std::string inner = text.substr(openEnd + 1, text.size() - kCloseTagLength - openEnd - 1);
    const size_t first = inner.find_first_not_of(" \t\r\n");
    inner = first == std::string::npos ? std::string() : inner.substr(first, inner.find_last_not_of(" \t\r\n") - first + 1);
    const std::string lower = lowerCase(inner);
    if (lower.compare(0, 11, "<annotation") != 0 || lower.size() < kCloseTagLength ||
        lower.compare(lower.size() - kCloseTagLength, kCloseTagLength, "</annotation>") != 0 ||
        lower.find("</annotation>") != lower.size() - kCloseTagLength ||
        !isSbmlAnnotationTag(lower.substr(0, lower.find('>') + 1))) {
      return text;
    }
    text = annotationWithTags(inner, component);
  }
}

void warnFieldLeftOut(const char* field, const KelborComponent& component, const char* reason) {
  hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLFieldNotWritten", kstr::code(Code::KS_SBML_FIELD_NOT_WRITTEN), field,
                component.getType(), shownName(component).c_str(), reason ? reason : "");
}

// The stem of a metaid the write makes for an element: from what the
// document names the element by (its id, a rule's variable), else the
// component's name, so that writing a model twice makes the same metaids.
std::string metaIdBase(const SBase& element, const KelborComponent& component) {
  if (element.isSetId()) return "meta_" + element.getId();
  if (const auto* rule = dynamic_cast<const Rule*>(&element); rule && rule->isSetVariable()) {
    return "meta_" + rule->getVariable();
  }
  return "meta_" + (component.getName().empty() ? element.getElementName() : component.getName());
}

constexpr const char kRdfNamespace[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

bool holdsRdf(const std::string& annotation) { return annotation.find(kRdfNamespace) != std::string::npos; }

// The metaid an RDF description is about ("#x" gives x), or "".
std::string rdfAboutOf(const std::string& annotation) {
  const std::string key = "rdf:about=\"#";
  const size_t at = annotation.find(key);
  if (at == std::string::npos) return std::string();
  const size_t end = annotation.find('"', at + key.size());
  return end == std::string::npos ? std::string() : annotation.substr(at + key.size(), end - at - key.size());
}

// The namespace prefixes of the element itself (its name and attributes)
// that nothing in scope declares, as libSBML reads the annotation in the
// written file (whose root declares "html").
std::vector<std::string> undeclaredPrefixesOfElement(const XMLNode& node) {
  std::vector<std::string> prefixes;
  if (!node.isElement()) return prefixes;
  if (!node.getPrefix().empty() && node.getURI().empty() && node.getPrefix() != "html") {
    prefixes.push_back(node.getPrefix());
  }
  for (int i = 0; i < node.getAttributesLength(); ++i) {
    const std::string prefix = node.getAttrPrefix(i);
    if (!prefix.empty() && node.getAttrURI(i).empty() && prefix != "html") prefixes.push_back(prefix);
  }
  return prefixes;
}

// The first namespace prefix of an element or attribute that nothing in
// scope declares; "" when there is none.
std::string undeclaredPrefixIn(const XMLNode& node) {
  const std::vector<std::string> own = undeclaredPrefixesOfElement(node);
  if (!own.empty()) return own.front();
  for (unsigned i = 0; i < node.getNumChildren(); ++i) {
    std::string prefix = undeclaredPrefixIn(node.getChild(i));
    if (!prefix.empty()) return prefix;
  }
  return std::string();
}

std::string undeclaredPrefixOf(const std::string& annotation) {
  // Most annotations declare what they use; only those with a prefix are read.
  if (annotation.find(':') == std::string::npos) return std::string();
  const std::unique_ptr<XMLNode> node(XMLNode::convertStringToXMLNode(annotation));
  return node ? undeclaredPrefixIn(*node) : std::string();
}

// The namespaces that annotations name by their usual prefixes (RDF, model
// histories, vCards, the biology and model qualifiers); none for another
// prefix.
const char* wellKnownNamespace(const std::string& prefix) {
  static constexpr std::pair<const char*, const char*> kKnown[] = {
      {"rdf", kRdfNamespace},
      {"dc", "http://purl.org/dc/elements/1.1/"},
      {"dcterms", "http://purl.org/dc/terms/"},
      {"vCard", "http://www.w3.org/2001/vcard-rdf/3.0#"},
      {"vCard4", "http://www.w3.org/2006/vcard/ns#"},
      {"bqbiol", "http://biomodels.net/biology-qualifiers/"},
      {"bqmodel", "http://biomodels.net/model-qualifiers/"},
  };
  for (const auto& [known, uri] : kKnown) {
    if (prefix == known) return uri;
  }
  return nullptr;
}

// Keeps the parent's child i when every prefix it uses undeclared is
// well-known (those go into wanted); removes it otherwise (its first other
// prefix goes into leftOut).  Whether it was kept.
bool keepChildOfKnownPrefixes(XMLNode& parent, unsigned i, std::set<std::string>& wanted,
                              std::set<std::string>& leftOut) {
  const std::vector<std::string> prefixes = undeclaredPrefixesOfElement(parent.getChild(i));
  for (const std::string& prefix : prefixes) {
    if (wellKnownNamespace(prefix)) continue;
    leftOut.insert(prefix);
    delete parent.removeChild(i);
    return false;
  }
  wanted.insert(prefixes.begin(), prefixes.end());
  return true;
}

// Removes the elements of the subtree that use an undeclared prefix other
// than a well-known one; true when it removed any.
bool removeUnknownPrefixes(XMLNode& node, std::set<std::string>& wanted, std::set<std::string>& leftOut) {
  bool removed = false;
  for (unsigned i = node.getNumChildren(); i-- > 0;) {
    if (!keepChildOfKnownPrefixes(node, i, wanted, leftOut)) {
      removed = true;
      continue;
    }
    removed = removeUnknownPrefixes(node.getChild(i), wanted, leftOut) || removed;
  }
  return removed;
}

// The annotation (its own tags included) with each well-known prefix that
// an element uses without declaring it declared on the annotation's
// element around it (a published file's RDF may use dc: undeclared), and
// without the elements that use any other undeclared prefix (their
// prefixes in leftOut); "" when no element is left.
std::string mendedAnnotation(const std::string& annotation, std::set<std::string>& leftOut) {
  const std::unique_ptr<XMLNode> root(XMLNode::convertStringToXMLNode(annotation));
  if (!root) return annotation;
  bool changed = false;
  for (unsigned i = root->getNumChildren(); i-- > 0;) {
    std::set<std::string> wanted;
    if (!keepChildOfKnownPrefixes(*root, i, wanted, leftOut)) {
      changed = true;
      continue;
    }
    XMLNode& top = root->getChild(i);
    changed = removeUnknownPrefixes(top, wanted, leftOut) || changed;
    for (const std::string& prefix : wanted) {
      changed = top.addNamespace(wellKnownNamespace(prefix), prefix) == LIBSBML_OPERATION_SUCCESS || changed;
    }
  }
  if (root->getNumChildren() == 0) return std::string();
  return changed ? root->toXMLString() : annotation;
}

// Warns that the elements of the component's annotation that use these
// undeclared prefixes were left out.
void warnAnnotationPartsLeftOut(const KelborComponent& component, const std::set<std::string>& prefixes) {
  std::string named;
  for (const std::string& prefix : prefixes) named += (named.empty() ? "'" : ", '") + prefix + "'";
  hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLAnnotationPartNotWritten",
                kstr::code(Code::KS_SBML_ANNOTATION_PART_NOT_WRITTEN), component.getType(),
                shownName(component).c_str(), named.c_str());
}

// The prefixes (and their URIs) the elements and attributes of the subtree
// use, as the read resolved them.
void usedPrefixes(const XMLNode& node, std::map<std::string, std::string>& used) {
  if (node.isElement()) {
    if (!node.getPrefix().empty() && !node.getURI().empty()) used.emplace(node.getPrefix(), node.getURI());
    for (int i = 0; i < node.getAttributesLength(); ++i) {
      const std::string prefix = node.getAttrPrefix(i);
      if (!prefix.empty() && prefix != "xml" && !node.getAttrURI(i).empty()) used.emplace(prefix, node.getAttrURI(i));
    }
  }
  for (unsigned i = 0; i < node.getNumChildren(); ++i) usedPrefixes(node.getChild(i), used);
}

// The annotation's text, each element in it declaring the prefixes its
// content uses that an element around the annotation declared (a file may
// declare rdf and its qualifiers once, on <sbml>): the text stands alone.
std::string selfContainedAnnotation(const SBase& element) {
  const XMLNode* annotation = const_cast<SBase&>(element).getAnnotation();
  if (!annotation) return element.getAnnotationString();
  XMLNode copy(*annotation);
  bool added = false;
  for (unsigned i = 0; i < copy.getNumChildren(); ++i) {
    XMLNode& top = copy.getChild(i);
    if (!top.isElement()) continue;
    std::map<std::string, std::string> used;
    usedPrefixes(top, used);
    for (const auto& [prefix, uri] : used) {
      if (top.getNamespaces().hasPrefix(prefix)) continue;
      added = top.addNamespace(uri, prefix) == LIBSBML_OPERATION_SUCCESS || added;
    }
  }
  return added ? copy.toXMLString() : element.getAnnotationString();
}

// Whether the annotation text (its own tags included) holds an element
// named annotation, in any case and without a prefix, besides its own.
bool holdsAnnotationElement(const std::string& annotation) {
  const std::string lower = lowerCase(annotation);
  constexpr size_t kName = 11;  // "<annotation"
  for (size_t at = lower.find("<annotation", 1); at != std::string::npos; at = lower.find("<annotation", at + 1)) {
    const char next = at + kName < lower.size() ? lower[at + kName] : '\0';
    if (next == '>' || next == '/' || std::isspace(static_cast<unsigned char>(next))) return true;
  }
  return false;
}

}  // namespace

void importNotesAndAnnotation(SBMLComponent& converter) {
  KelborComponent* component = converter.getComponent();
  SBase* element = converter.getElement();
  if (!component || !element) return;
  if (element->isSetMetaId()) component->setMetaId(element->getMetaId().c_str());
  if (element->isSetNotes()) {
    splitLongTexts(*element->getNotes());
    component->setNotes(innerXml(*element->getNotes()).c_str());
  }
  if (element->isSetAnnotation()) {
    splitLongTexts(*element->getAnnotation());
    // The component finds the annotation's tags by their name: an
    // annotation that holds an element of that name (another vocabulary's)
    // keeps its own tags in the text, so that they are not taken for it.
    const std::string text = selfContainedAnnotation(*element);
    component->setKeepAnnotationTagsInText(holdsAnnotationElement(text));
    component->setAnnotation(text.c_str());
  }
}

void exportNotesAndAnnotation(SBMLComponent& converter) {
  KelborComponent* component = converter.getComponent();
  if (!component) return;
  SBase* element = converter.getElement();
  if (element && !element->isSetMetaId() && component->getMetaId()) {
    setMetaId(*element, component->getMetaId(), metaIdBase(*element, *component), *component);
  }
  if (component->getNotes()) writeXMLField(converter, component->getNotes(), *component, 0);
  if (const char* annotation = component->getAnnotationFull()) {
    writeXMLField(converter, annotation, *component, 1);
  }
}

namespace {

// Runs the host's XML check on the text; the check's identifier when it
// refuses it, none when it passes.
// What the host's XML check says of a text: well-formed, not well-formed,
// or that the check itself failed (memory ran out), with the host's text.
struct XmlCheck {
  enum Verdict { wellFormed, notWellFormed, failed } verdict = wellFormed;
  std::string message;  // of a failed check
  bool refused() const { return verdict != wellFormed; }
};

XmlCheck checkXml(const std::string& text) {
  HostArgs args;
  args.text("privatecheckxmlformatting").text(text);
  qxArray* out[1] = {nullptr};
  XmlCheck check;
  try {
    [[maybe_unused]] const _hbCleanupControl cleanup;
    inCallFcnWithTrap(0, out, args.size(), args.data(), "kstrgate", false);
  } catch (const IUserException& e) {
    const bool malformed = e.getIdentifier() == "kstrgate:InvalidXML";
    check = {malformed ? XmlCheck::notWellFormed : XmlCheck::failed, malformed ? std::string() : e.getMessage()};
  }
  qxDestroyArray(out[0]);
  return check;
}

// The text with each '&' that starts no entity or character reference
// ("&amp;", "&#38;", "&#x26;") written "&amp;".
std::string escapedBareAmpersands(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    escaped += text[i];
    if (text[i] != '&') continue;
    size_t end = i + 1;
    const bool numeric = end < text.size() && text[end] == '#';
    const bool hex = numeric && end + 1 < text.size() && (text[end + 1] == 'x');
    end += numeric ? (hex ? 2 : 1) : 0;
    const size_t first = end;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || (!numeric && (text[end] == '_' || text[end] == '-' || text[end] == '.')))) {
      ++end;
    }
    const bool reference = end > first && end < text.size() && text[end] == ';' &&
                           (numeric || std::isalpha(static_cast<unsigned char>(text[first])) || text[first] == '_');
    if (!reference) escaped += "amp;";
  }
  return escaped;
}

// The text as one XHTML paragraph, with XML's special characters escaped
// (tags and all: what is not well-formed XML is the user's text).
std::string plainTextParagraph(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '&': escaped += "&amp;"; break;
      default: escaped += c;
    }
  }
  return "<p xmlns=\"http://www.w3.org/1999/xhtml\">" + escaped + "</p>";
}

}  // namespace

void writeXMLField(SBMLComponent& converter, const char* text, const KelborComponent& component,
                   int kind) {
  if (!text || !*text || (kind != 0 && kind != 1)) return;
  std::string trimmed = trimBlanks(text);
  if (trimmed.empty()) return;
  // A user's notes or annotation never cost the file.
  std::string toCheck;
  try {
    toCheck = kind == 0 ? "<notes>" + trimmed + "</notes>" : annotationToCheck(trimmed, component);
  } catch (const ErrorIdException&) {
    warnFieldLeftOut("annotation", component, "its annotation tags stand where an annotation cannot have them");
    return;
  }
  // A check that failed (memory ran out) leaves the text out, saying so.
  const char* field = kind == 0 ? "notes" : "annotation";
  const auto failedCheck = [&](const XmlCheck& check) {
    if (check.verdict != XmlCheck::failed) return false;
    // The message's own full stop would stand before the warning's.
    std::string reason = "its XML could not be checked: " + check.message;
    if (!reason.empty() && reason.back() == '.') reason.pop_back();
    warnFieldLeftOut(field, component, reason.c_str());
    return true;
  };
  XmlCheck check = checkXml(toCheck);
  if (failedCheck(check)) return;
  // An annotation's text may hold a bare '&' (a link's query): it is
  // written escaped, as it means.
  if (kind == 1 && check.refused() && toCheck.find('&') != std::string::npos) {
    std::string escaped = escapedBareAmpersands(toCheck);
    const XmlCheck again = checkXml(escaped);
    if (failedCheck(again)) return;
    if (!again.refused()) {
      toCheck = std::move(escaped);
      check = again;
    }
  }
  if (check.refused()) {
    // An annotation holds XML elements: text that is not well-formed XML
    // otherwise (a bare '<') is no annotation.
    if (kind == 1) {
      warnFieldLeftOut("annotation", component,
                       "it is not well-formed XML ('&' and '<' are written '&amp;' and '&lt;' in XML)");
      return;
    }
    // Notes that are not well-formed XML are written as their text, escaped,
    // in a paragraph.
    trimmed = plainTextParagraph(trimmed);
    const XmlCheck paragraph = checkXml("<notes>" + trimmed + "</notes>");
    if (failedCheck(paragraph)) return;
    if (paragraph.refused()) {
      warnFieldLeftOut("notes", component, "they are not well-formed XML");
      return;
    }
  }
  SBase* element = converter.getElement();
  if (!element) return;
  if (kind == 0) {
    const int status = element->setNotes(trimmed);
    if (status != LIBSBML_OPERATION_SUCCESS) {
      warnFieldLeftOut("notes", component, OperationReturnValue_toString(status));
    } else if (XMLNode* notes = element->getNotes()) {
      // Notes with no content ("<notes/>") leave the element without any.
      splitLongTexts(*notes);
    }
    return;
  }
  if (!undeclaredPrefixOf(toCheck).empty()) {
    std::set<std::string> leftOut;
    toCheck = mendedAnnotation(toCheck, leftOut);
    if (!leftOut.empty()) warnAnnotationPartsLeftOut(component, leftOut);
    if (toCheck.empty()) return;
  }
  // libSBML refuses RDF on an element without a metaid; the RDF names the
  // one its terms are about.
  if (!element->isSetMetaId() && holdsRdf(toCheck)) {
    setMetaId(*element, rdfAboutOf(toCheck), metaIdBase(*element, component), component);
  }
  const int status = element->setAnnotation(toCheck);
  if (status != LIBSBML_OPERATION_SUCCESS) {
    warnFieldLeftOut("annotation", component, OperationReturnValue_toString(status));
  } else if (XMLNode* annotation = element->getAnnotation()) {
    // An annotation with no content ("<annotation/>") leaves the element
    // without any.
    splitLongTexts(*annotation);
  }
}

void setNameOf(SBase& element, const KelborComponent& component) {
  std::string name = component.getName();
  if (name.find_first_of("\t\r\n") != std::string::npos) {
    for (char& c : name) {
      if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    }
    hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLNameWhitespaceReplaced",
                  kstr::code(Code::KS_SBML_NAME_WHITESPACE_REPLACED), component.getType(),
                  component.getName().c_str(), name.c_str());
  }
  checkSetter(element.setName(name), "name", name, component);
}

void setIdOrWarn(SBase& element, const KelborComponent& component) {
  const char* id = component.getID();
  if (id && *id) checkSetter(element.setId(id), "id", id, component);
}

void setMetaId(SBase& element, const std::string& wanted, const std::string& base, const KelborComponent& component) {
  const std::string metaId = currentContext().claimMetaId(wanted, base, &component);
  checkSetter(element.setMetaId(metaId), "metaid", metaId, component);
}

}  // namespace kstr::sbml
