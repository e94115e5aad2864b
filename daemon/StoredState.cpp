#include "daemon/StoredState.h"

#include <fmt/format.h>

#include "daemon/StateLoadResult.h"
#include "plan/PlanJson.h"
#include "plan/PlanText.h"
#include "platform/JsonText.h"
#include "platform/JsonRead.h"

namespace kestrand {

namespace jr = json_read;

namespace {

// The first thing read from a file: only its version, so that a newer
// format is recognised before anything else of it is decoded.
struct VersionProbe {
    std::optional<std::int64_t> version;

    static VersionProbe read(const nlohmann::json& value) {
        jr::object(value, "state file");
        return VersionProbe{jr::optionalInteger(value, "version")};
    }
};

// Deeper than any state file the service writes (the plan's schedules
// nest seven levels); a damaged or hostile file deeper still is refused
// as each container opens.
constexpr int maxStateDepth = 64;

// The service's own reader: a plan of a million hosts is read in a
// fraction of nlohmann's time, and refused text gets nlohmann's message.
nlohmann::json parseState(std::string_view bytes) {
    try {
        return json_text::parseJson(bytes, maxStateDepth);
    } catch (const json_text::TooDeep&) {
        throw DecodeError(fmt::format("The file nests deeper than {} levels.", maxStateDepth));
    } catch (const nlohmann::json::exception& error) {
        throw DecodeError(fmt::format("The file is not JSON: {}", error.what()));
    }
}

}  // namespace

nlohmann::ordered_json toJson(const StoredState& state) {
    constexpr auto form = DateForm::number;
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["version"] = state.version;
    object["plan"] = toJson(state.plan, form);
    if (state.appBundlePath) object["appBundlePath"] = *state.appBundlePath;
    if (state.timeZoneIdentifier) object["timeZoneIdentifier"] = *state.timeZoneIdentifier;
    if (state.release) object["release"] = state.release->toJson(form);
    return object;
}

std::string encodeState(const StoredState& state) { return encodeState(state, planText(state.plan, DateForm::number)); }

// The keys after the plan: the same in the state file and the details file.
static void appendDetails(json_text::ObjectWriter& object, const StoredState& state) {
    namespace jt = json_text;
    if (state.appBundlePath) jt::appendQuoted(object.key("appBundlePath"), *state.appBundlePath);
    if (state.timeZoneIdentifier) jt::appendQuoted(object.key("timeZoneIdentifier"), *state.timeZoneIdentifier);
    if (state.release) {
        object.key("release") +=
            state.release->toJson(DateForm::number).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
}

std::string encodeDetails(const StoredState& state) {
    namespace jt = json_text;
    std::string text;
    jt::ObjectWriter object(text);
    jt::appendInteger(object.key("version"), state.version);
    appendDetails(object, state);
    object.end();
    return text;
}

std::string encodeState(const StoredState& state, std::string_view planText) {
    // Key for key what toJson(state) holds, written as nlohmann writes it.
    namespace jt = json_text;
    std::string text;
    text.reserve(planText.size() + 512);
    jt::ObjectWriter object(text);
    jt::appendInteger(object.key("version"), state.version);
    object.key("plan") += planText;
    appendDetails(object, state);
    object.end();
    return text;
}

StoredState storedStateFromJson(const nlohmann::json& value) { return storedStateFromJson(nlohmann::json(value)); }

StoredState storedStateFromJson(nlohmann::json&& value) {
    constexpr auto form = DateForm::number;
    const auto& object = jr::object(value, "state file");
    StoredState state;
    state.version = jr::optionalInteger(object, "version").value_or(StoredState::currentVersion);
    // The plan's hosts are moved out of the value, which is read once.
    jr::required(object, "plan");
    nlohmann::json& plan = value.at("plan");
    state.plan = jr::within("plan", [&] { return blockPlanFromJson(std::move(plan), form); });
    state.appBundlePath = jr::optionalString(object, "appBundlePath");
    state.timeZoneIdentifier = jr::optionalString(object, "timeZoneIdentifier");
    if (jr::has(object, "release")) {
        state.release = jr::within("release", [&] { return HardLockRelease::fromJson(object.at("release"), form); });
    }
    return state;
}

StateLoadResult StoredState::load(const std::optional<std::string_view>& bytes, bool setAsideEarlier) {
    if (!bytes) {
        return setAsideEarlier ? StateLoadResult::damaged(StateDamage::fileSetAsideEarlier())
                               : StateLoadResult::noFile();
    }
    nlohmann::json value;
    std::int64_t version = currentVersion;
    try {
        value = parseState(*bytes);
        version = VersionProbe::read(value).version.value_or(currentVersion);
    } catch (const DecodeError& error) {
        return StateLoadResult::damaged(StateDamage::unreadable(error.what()));
    }
    if (version < currentVersion) {
        return StateLoadResult::damaged(StateDamage::unreadable(fmt::format("The file has version {}.", version)));
    }
    if (version > currentVersion) return StateLoadResult::damaged(StateDamage::newerVersion(version));
    try {
        return StateLoadResult::loaded(storedStateFromJson(std::move(value)));
    } catch (const DecodeError& error) {
        return StateLoadResult::damaged(StateDamage::unreadable(error.what()));
    }
}

StoredState StoredState::fieldsBesidePlan(std::string_view bytes) { return details(bytes).value_or(StoredState{}); }

std::optional<StoredState> StoredState::details(std::string_view bytes) {
    StoredState fields;
    nlohmann::json value;
    try {
        value = parseState(bytes);
    } catch (const DecodeError&) {
        return std::nullopt;
    }
    if (!value.is_object()) return std::nullopt;
    // Each field on its own: a damaged plan or a damaged neighbour costs
    // only itself.
    const auto tryRead = [](auto read) {
        try {
            read();
        } catch (const std::exception&) {
        }
    };
    tryRead([&] { fields.appBundlePath = jr::optionalString(value, "appBundlePath"); });
    tryRead([&] { fields.timeZoneIdentifier = jr::optionalString(value, "timeZoneIdentifier"); });
    tryRead([&] {
        if (jr::has(value, "release")) fields.release = HardLockRelease::fromJson(value.at("release"), DateForm::number);
    });
    return fields;
}

std::string basicIso8601(Date at) {
    std::string basic;
    for (char c : iso8601(at)) {
        if (c != '-' && c != ':') basic += c;
    }
    return basic;
}

std::optional<std::string> StoredState::setAsideName(const StateDamage& damage, Date at) {
    switch (damage.kind) {
        case StateDamage::Kind::unreadable: return std::string(stateBrokenPrefix) + basicIso8601(at);
        case StateDamage::Kind::newerVersion:
            return fmt::format("{}v{}-{}", stateNewerPrefix, damage.version, basicIso8601(at));
        case StateDamage::Kind::fileSetAsideEarlier: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace kestrand
