#include "office_session.h"

#include <dirent.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>
#include <utility>

#include <com/sun/star/awt/Toolkit.hpp>
#include <com/sun/star/awt/XExtendedToolkit.hpp>
#include <com/sun/star/awt/XTopWindow.hpp>
#include <com/sun/star/awt/XTopWindowListener.hpp>
#include <com/sun/star/awt/XVclWindowPeer.hpp>
#include <com/sun/star/awt/XWindow2.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/document/XDocumentEventBroadcaster.hpp>
#include <com/sun/star/document/XDocumentEventListener.hpp>
#include <com/sun/star/drawing/GraphicExportFilter.hpp>
#include <com/sun/star/drawing/XDrawPage.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>
#include <com/sun/star/drawing/XDrawView.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/drawing/XShapes.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XFrames.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XTitle.hpp>
#include <com/sun/star/io/SequenceOutputStream.hpp>
#include <com/sun/star/lang/IndexOutOfBoundsException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XEventListener.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/presentation/XPresentation2.hpp>
#include <com/sun/star/presentation/XPresentationPage.hpp>
#include <com/sun/star/presentation/XPresentationSupplier.hpp>
#include <com/sun/star/presentation/XSlideShowController.hpp>
#include <com/sun/star/presentation/XSlideShowListener.hpp>
#include <com/sun/star/style/NumberingType.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/util/XModifiable.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/implbase1.hxx>
#include <rtl/bootstrap.hxx>
#include <rtl/ref.hxx>

#include "bridge_protocol.h"
#include "picture_size.h"
#include "process.h"

namespace css = com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using rtl::OString;
using rtl::OUString;

namespace {

std::string Utf8(const OUString& text) {
    OString bytes = OUStringToOString(text, RTL_TEXTENCODING_UTF8);
    // The length is passed along, so a NUL inside the text does not cut it short.
    return std::string(bytes.getStr(), size_t(bytes.getLength()));
}

OUString FromUtf8(const std::string& text) {
    return OStringToOUString(OString(text.data(), sal_Int32(text.size())), RTL_TEXTENCODING_UTF8);
}

// The office's own notice that the bridge to it is closing: it has quit or died.
class GoneListener : public cppu::WeakImplHelper1<css::lang::XEventListener> {
public:
    // The listener shares the flag and holds no pointer to the session, because UNO may call it
    // from a thread of its own after the session has moved on to another bridge.
    explicit GoneListener(std::shared_ptr<std::atomic<bool>> gone) : m_gone(std::move(gone)) {}
    void SAL_CALL disposing(const css::lang::EventObject&) override { m_gone->store(true); }

private:
    std::shared_ptr<std::atomic<bool>> m_gone;
};

// Tells when the show has taken the step asked last: a step asked of a show still putting up its
// first slide, or still taking the step before, is lost.
class StepListener : public cppu::WeakImplHelper1<css::presentation::XSlideShowListener> {
public:
    // For a show being started, whose first slide may have begun to come up before the listener
    // was added: it is then waited for as a step that has begun.
    explicit StepListener(bool showStarting = false) : m_landed(!showStarting), m_begun(showStarting) {}

    // A step has been asked; it lands when its slide is up or its effect has run. What the show
    // says of a step before is not taken for this one: a landing counts only after the slide's
    // transition or the effect has begun since.
    void Expect() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_landed = false;
        m_begun = false;
    }
    bool WaitUntilLanded(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [this] { return m_landed; });
    }

    void SAL_CALL slideTransitionStarted() override { Begun(); }
    void SAL_CALL beginEvent(const Reference<css::animations::XAnimationNode>&) override { Begun(); }
    void SAL_CALL slideTransitionEnded() override { Landed(false); }
    void SAL_CALL slideAnimationsEnded() override { Landed(false); }
    void SAL_CALL endEvent(const Reference<css::animations::XAnimationNode>&) override { Landed(false); }
    void SAL_CALL paused() override { Landed(true); }
    void SAL_CALL disposing(const css::lang::EventObject&) override { Landed(true); }
    void SAL_CALL resumed() override {}
    void SAL_CALL slideEnded(sal_Bool) override {}
    void SAL_CALL hyperLinkClicked(const OUString&) override {}
    void SAL_CALL repeat(const Reference<css::animations::XAnimationNode>&, sal_Int32) override {}

private:
    void Begun() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_begun = true;
    }
    void Landed(bool always) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!always && !m_begun) return;
        m_landed = true;
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_landed;
    bool m_begun;
};

css::beans::PropertyValue Property(const char* name, Any value) {
    css::beans::PropertyValue property;
    property.Name = OUString::createFromAscii(name);
    property.Value = std::move(value);
    return property;
}

template <class T>
T Get(const Reference<css::beans::XPropertySet>& properties, const char* name) {
    // A value that does not fit T leaves the zero or false set here, without an error. A property
    // that the object does not have throws.
    T value{};
    properties->getPropertyValue(OUString::createFromAscii(name)) >>= value;
    return value;
}

int PageNumber(const Reference<css::drawing::XDrawPage>& page) {
    // The office holds this number as a 16-bit value, so it is asked for as one.
    return Get<sal_Int16>(Reference<css::beans::XPropertySet>(page, UNO_QUERY_THROW), "Number");
}

// Tells every slide a show puts up, as the office says it begins, and the show's end. The office
// calls it on a thread of the bridge's UNO runtime and waits for it, so the slide asked for is
// the one the show is on (no later step can be taken meanwhile).
class ShowReporter : public cppu::WeakImplHelper1<css::presentation::XSlideShowListener> {
public:
    ShowReporter(uint64_t presentation, Reference<css::presentation::XSlideShowController> controller,
                 std::function<void(const ShowChange&)> report)
        : m_presentation(presentation), m_controller(std::move(controller)), m_report(std::move(report)) {}

    uint64_t Presentation() const { return m_presentation; }
    const Reference<css::presentation::XSlideShowController>& Controller() const { return m_controller; }
    bool Ended() const { return m_ended.load(); }
    // The slide on screen by its page number; 0 when the show has none up.
    int CurrentSlide() {
        try {
            Reference<css::drawing::XDrawPage> page = m_controller->getCurrentSlide();
            if (page.is()) return PageNumber(page);
        } catch (const css::uno::Exception&) {
        }
        return 0;
    }
    // The show's start with the slide it is on, once.
    void Start() {
        if (!m_started) Report(ShowChange::Kind::Started, CurrentSlide());
    }
    void End() {
        if (!m_ended.exchange(true)) Report(ShowChange::Kind::Ended, 0);
    }

    void SAL_CALL slideTransitionStarted() override { Report(ShowChange::Kind::Slide, CurrentSlide()); }
    void SAL_CALL disposing(const css::lang::EventObject&) override { End(); }
    // A slide also ends when the show does (Escape, or a click past the end).
    void SAL_CALL slideEnded(sal_Bool) override {
        try {
            if (!m_controller->isRunning()) End();
        } catch (const css::uno::Exception&) {
            End();
        }
    }
    void SAL_CALL beginEvent(const Reference<css::animations::XAnimationNode>&) override {}
    void SAL_CALL slideTransitionEnded() override {}
    void SAL_CALL slideAnimationsEnded() override {}
    void SAL_CALL endEvent(const Reference<css::animations::XAnimationNode>&) override {}
    void SAL_CALL paused() override {}
    void SAL_CALL resumed() override {}
    void SAL_CALL hyperLinkClicked(const OUString&) override {}
    void SAL_CALL repeat(const Reference<css::animations::XAnimationNode>&, sal_Int32) override {}

private:
    void Report(ShowChange::Kind kind, int slide) {
        std::lock_guard lock(m_mutex);
        if (kind == ShowChange::Kind::Started && m_started) return;
        if (kind == ShowChange::Kind::Slide && (slide == m_lastSlide || m_ended)) return;
        // A slide told before the start was seen starts the show as well.
        if (kind != ShowChange::Kind::Ended) {
            m_started = true;
            m_lastSlide = slide;
        }
        m_report(ShowChange{kind, m_presentation, slide});
    }

    uint64_t m_presentation;
    Reference<css::presentation::XSlideShowController> m_controller;
    std::function<void(const ShowChange&)> m_report;
    std::mutex m_mutex;
    int m_lastSlide = -1;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_ended{false};
};

// A document's start and end of its show, from the document's own events: a show started at the
// PC is followed from its first slide.
class ShowStarts : public cppu::WeakImplHelper1<css::document::XDocumentEventListener> {
public:
    explicit ShowStarts(std::function<void(const css::document::DocumentEvent&)> occurred) : m_occurred(std::move(occurred)) {}
    void SAL_CALL documentEventOccured(const css::document::DocumentEvent& event) override { m_occurred(event); }
    void SAL_CALL disposing(const css::lang::EventObject&) override {}

private:
    std::function<void(const css::document::DocumentEvent&)> m_occurred;
};

// The office's text keeps a manual line break as a line feed inside the paragraph.
std::string ParagraphText(const OUString& text) {
    std::string bytes = Utf8(text);
    // Going byte by byte is enough in UTF-8: a line feed's value never occurs inside a longer
    // character.
    for (char& c : bytes) {
        if (c == '\n') c = kPresentationLineBreak;
    }
    return bytes;
}

// A bullet shows only when numbering is switched on for the paragraph and the rule for its level
// has a type other than none. `level` is the office's own, counted from 0.
bool BulletVisible(const Reference<css::beans::XPropertySet>& paragraph, int level) {
    if (!Get<sal_Bool>(paragraph, "NumberingIsNumber")) return false;
    Reference<css::container::XIndexAccess> rules(paragraph->getPropertyValue("NumberingRules"), UNO_QUERY);
    if (!rules.is() || level < 0 || level >= rules->getCount()) return false;
    Sequence<css::beans::PropertyValue> format;
    rules->getByIndex(level) >>= format;
    for (const auto& property : format) {
        if (property.Name == "NumberingType") {
            // Starting from none makes a type that cannot be read count as no bullet.
            sal_Int16 type = css::style::NumberingType::NUMBER_NONE;
            property.Value >>= type;
            return type != css::style::NumberingType::NUMBER_NONE;
        }
    }
    return false;
}

std::vector<Paragraph> Paragraphs(const Reference<css::text::XText>& text) {
    std::vector<Paragraph> paragraphs;
    Reference<css::container::XEnumerationAccess> access(text, UNO_QUERY_THROW);
    Reference<css::container::XEnumeration> each = access->createEnumeration();
    while (each->hasMoreElements()) {
        Reference<css::text::XTextRange> range(each->nextElement(), UNO_QUERY_THROW);
        Paragraph paragraph;
        paragraph.text = ParagraphText(range->getString());
        Reference<css::beans::XPropertySet> properties(range, UNO_QUERY);
        // A paragraph outside any numbering has no level at all (the office's depth -1).
        sal_Int16 level = -1;
        // The office counts levels from 0 and Paragraph from 1: its 0 becomes 1, its 2 becomes 3.
        // With -1 the paragraph keeps its defaults.
        if (properties.is() && (properties->getPropertyValue("NumberingLevel") >>= level) && level >= 0) {
            paragraph.level = level + 1;
            paragraph.bulletVisible = BulletVisible(properties, level);
        }
        paragraphs.push_back(std::move(paragraph));
    }
    return paragraphs;
}

// Declared ahead because ShapeOf and ShapesOf call each other, once for each level of grouping.
std::vector<Shape> ShapesOf(const Reference<css::drawing::XShapes>& shapes, int depth);

Shape ShapeOf(const Reference<css::drawing::XShape>& uno, int depth) {
    Shape shape;
    // A shape whose text cannot be read keeps none; its group members are still read.
    try {
        Reference<css::text::XText> text(uno, UNO_QUERY);
        if (text.is()) shape.paragraphs = Paragraphs(text);
    } catch (const css::uno::Exception&) {
        shape.paragraphs.clear();
    }
    // A plain shape does not offer XShapes, so the query gives null and it gets no members.
    Reference<css::drawing::XShapes> members(uno, UNO_QUERY);
    // The limit bounds the recursion. Shapes at kMaxShapeDepth keep their text, but their members
    // are left out.
    if (members.is() && depth < kMaxShapeDepth) shape.members = ShapesOf(members, depth + 1);
    return shape;
}


std::vector<Shape> ShapesOf(const Reference<css::drawing::XShapes>& shapes, int depth) {
    std::vector<Shape> result;
    for (sal_Int32 i = 0, count = shapes->getCount(); i < count; ++i) {
        Reference<css::drawing::XShape> shape(shapes->getByIndex(i), UNO_QUERY);
        // An entry that is no shape is skipped, so a position in the result can be lower than the
        // office's index.
        if (shape.is()) result.push_back(ShapeOf(shape, depth));
    }
    return result;
}

// PNG bytes to 0xAARRGGBB pixels.
RenderedPicture DecodePng(const Sequence<sal_Int8>& png) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.getConstArray(), size_t(png.getLength())))
        throw PresentationError("the office's picture cannot be read");
    // Little-endian BGRA is 0xAARRGGBB in a 32-bit word.
    image.format = PNG_FORMAT_BGRA;
    // Checked from the header before memory is set aside, so a picture with absurd sides cannot
    // ask for a huge buffer.
    if (image.width < 1 || image.height < 1 || image.width > kMaxRenderSide || image.height > kMaxRenderSide) {
        png_image_free(&image);
        throw PresentationError("the office's picture has no usable size");
    }
    RenderedPicture picture;
    picture.width = int(image.width);
    picture.height = int(image.height);
    // Multiplied as size_t, since the two 32-bit sides could overflow their own type.
    picture.pixels.resize(size_t(image.width) * image.height);
    // A row stride of 0 means rows packed without gaps, which matches the buffer's exact width
    // times height.
    if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        throw PresentationError("the office's picture cannot be read");
    }
    return picture;
}

// Every coming and going of the office's top-level windows, told as the office makes it.
class TopWindows : public cppu::WeakImplHelper1<css::awt::XTopWindowListener> {
public:
    explicit TopWindows(std::function<void()> changed) : m_changed(std::move(changed)) {}
    void SAL_CALL windowOpened(const css::lang::EventObject&) override { m_changed(); }
    void SAL_CALL windowClosed(const css::lang::EventObject&) override { m_changed(); }
    void SAL_CALL windowActivated(const css::lang::EventObject&) override { m_changed(); }
    void SAL_CALL windowDeactivated(const css::lang::EventObject&) override { m_changed(); }
    void SAL_CALL windowClosing(const css::lang::EventObject&) override {}
    void SAL_CALL windowMinimized(const css::lang::EventObject&) override {}
    void SAL_CALL windowNormalized(const css::lang::EventObject&) override {}
    void SAL_CALL disposing(const css::lang::EventObject&) override {}

private:
    std::function<void()> m_changed;
};

bool DisplayAvailable() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

// An office takes what later starts ask of it once it listens on its single-instance pipe; a
// start before that becomes an office of its own.
bool TakesOtherStarts(pid_t office) {
    std::set<std::string> listening;
    std::ifstream sockets("/proc/net/unix");
    std::string line;
    std::getline(sockets, line);  // the heading
    while (std::getline(sockets, line)) {
        if (line.find("SingleOfficeIPC_") == std::string::npos) continue;
        std::istringstream fields(line);
        std::string skip, inode;
        for (int i = 0; i < 6; ++i) fields >> skip;  // Num RefCount Protocol Flags Type St
        if (fields >> inode) listening.insert("socket:[" + inode + "]");
    }
    if (listening.empty()) return false;
    const std::string folder = "/proc/" + std::to_string(office) + "/fd";
    DIR* descriptors = opendir(folder.c_str());
    if (!descriptors) return false;
    bool found = false;
    while (dirent* entry = readdir(descriptors)) {
        char target[64];
        ssize_t length = readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target - 1);
        if (length <= 0) continue;
        if (listening.count(std::string(target, size_t(length)))) {
            found = true;
            break;
        }
    }
    closedir(descriptors);
    return found;
}

Reference<css::uno::XComponentContext> BootstrapContext() {
    // The office's own bootstrap file names its types and services.
    rtl::Bootstrap::set("URE_BOOTSTRAP", "vnd.sun.star.pathname:" TAVOLIN_OFFICE_PROGRAM_DIR "/fundamentalrc");
    // Must come after the set above, as this call reads the bootstrap values to find the types and
    // services.
    return cppu::defaultBootstrap_InitialComponentContext();
}

}  // namespace

std::string DefaultOfficePipeName() {
    const char* named = std::getenv("TAVOLIN_OFFICE_PIPE");
    // An empty variable counts as unset. The default carries the user id, so that two users'
    // offices do not meet on one name: user 1000 gets "tavolin-office-1000".
    if (named && *named) return named;
    return "tavolin-office-" + std::to_string(getuid());
}

struct OfficeSession::Uno {
    Reference<css::uno::XComponentContext> local;
    Reference<css::bridge::XBridge> bridge;
    Reference<css::uno::XComponentContext> remote;
    Reference<css::frame::XDesktop2> desktop;
    // Documents seen as active, each with the identity it was given; each is listened to for
    // its show's start and end.
    std::vector<std::pair<Reference<css::uno::XInterface>, uint64_t>> documents;
    uint64_t nextIdentity = 1;
    std::optional<uint64_t> lastActive;
    // Where show changes go; none are watched without it.
    std::function<void(const ShowChange&)> report;
    std::vector<rtl::Reference<ShowReporter>> reporters;
    std::mutex reportersMutex;

    uint64_t IdentityOf(const Reference<css::uno::XInterface>& document) {
        for (auto& [known, identity] : documents) {
            if (known == document) return identity;
        }
        const uint64_t identity = nextIdentity++;
        documents.emplace_back(document, identity);
        Reference<css::document::XDocumentEventBroadcaster> events(document, UNO_QUERY);
        if (report && events.is()) {
            events->addDocumentEventListener(
                new ShowStarts([this, identity](const css::document::DocumentEvent& event) { DocumentEvent(identity, event); }));
        }
        return identity;
    }

    bool IsOpen(uint64_t identity) {
        Reference<css::uno::XInterface> wanted;
        for (auto& [document, known] : documents) {
            if (known == identity) wanted = document;
        }
        Reference<css::container::XEnumeration> open = desktop->getComponents()->createEnumeration();
        // An unknown identity leaves `wanted` empty and the loop never runs, which makes the
        // answer false.
        while (wanted.is() && open->hasMoreElements()) {
            if (Reference<css::uno::XInterface>(open->nextElement(), UNO_QUERY) == wanted) return true;
        }
        return false;
    }

    static constexpr size_t kKeptReporters = 8;

    bool ToldEnded(const Reference<css::presentation::XSlideShowController>& controller) {
        std::lock_guard lock(reportersMutex);
        for (const auto& reporter : reporters) {
            if (reporter->Controller().get() == controller.get()) return reporter->Ended();
        }
        return false;
    }

    // On the office's call, for any of its top-level windows coming, going, gaining or losing
    // the focus: the show's window is among the first to tell an end made at the PC (Escape, or
    // a click past the last slide), which the office tells no listener, and sooner than the
    // document's events do.
    void WindowEvent() {
        std::vector<rtl::Reference<ShowReporter>> running;
        {
            std::lock_guard lock(reportersMutex);
            for (const auto& reporter : reporters)
                if (!reporter->Ended()) running.push_back(reporter);
        }
        for (const auto& reporter : running) {
            try {
                if (reporter->Controller()->isRunning()) continue;
            } catch (const css::uno::Exception&) {
                // A show wound up already.
            }
            reporter->End();
        }
    }

    void TellEnded(uint64_t identity, const Reference<css::presentation::XSlideShowController>& controller) {
        if (report) Follow(identity, controller)->End();
    }

    // Reports the show of `controller` from now on; the reporter that does it.
    rtl::Reference<ShowReporter> Follow(uint64_t identity, const Reference<css::presentation::XSlideShowController>& controller) {
        {
            std::lock_guard lock(reportersMutex);
            for (const auto& reporter : reporters) {
                if (reporter->Controller().get() == controller.get()) return reporter;
            }
            // Ended ones are kept a while: a show told ended stays ended while the office winds it up.
            while (reporters.size() >= kKeptReporters) reporters.erase(reporters.begin());
        }
        rtl::Reference<ShowReporter> reporter = new ShowReporter(identity, controller, report);
        controller->addSlideShowListener(reporter.get());
        std::lock_guard lock(reportersMutex);
        reporters.push_back(reporter);
        return reporter;
    }

    // On the office's call, for any event of the document: the office tells no show's start or
    // end to listeners, but the show's window taking the focus from the document or giving it
    // back is an event of the document, so the show is looked at then.
    void DocumentEvent(uint64_t presentation, const css::document::DocumentEvent& event) {
        Reference<css::presentation::XSlideShowController> controller;
        try {
            Reference<css::presentation::XPresentationSupplier> supplier(event.Source, UNO_QUERY_THROW);
            Reference<css::presentation::XPresentation2> show(supplier->getPresentation(), UNO_QUERY_THROW);
            if (show->isRunning()) controller = show->getController();
        } catch (const css::uno::Exception&) {
            return;
        }
        std::vector<rtl::Reference<ShowReporter>> ended;
        bool followed = false;
        {
            std::lock_guard lock(reportersMutex);
            for (const auto& reporter : reporters) {
                if (reporter->Presentation() != presentation || reporter->Ended()) continue;
                if (controller.is() && reporter->Controller().get() == controller.get())
                    followed = true;
                else
                    ended.push_back(reporter);
            }
        }
        for (const auto& reporter : ended) reporter->End();
        if (!controller.is() || followed) return;
        try {
            Follow(presentation, controller)->Start();
        } catch (const css::uno::Exception&) {
        }
    }

    Reference<css::frame::XModel> Document(uint64_t identity) {
        // Tells a lost connection from a wrong identity, because Connect empties the document list
        // as well.
        if (!desktop.is()) throw PresentationError("not attached to the office");
        for (auto& [document, known] : documents) {
            if (known == identity) return Reference<css::frame::XModel>(document, UNO_QUERY_THROW);
        }
        throw PresentationError("no such presentation");
    }

    Reference<css::container::XIndexAccess> Pages(uint64_t identity) {
        Reference<css::drawing::XDrawPagesSupplier> supplier(Document(identity), UNO_QUERY_THROW);
        return Reference<css::container::XIndexAccess>(supplier->getDrawPages(), UNO_QUERY_THROW);
    }

    Reference<css::drawing::XDrawPage> Page(uint64_t identity, int number) {
        Reference<css::container::XIndexAccess> pages = Pages(identity);
        // Slides count from 1 and the office's index from 0: with 5 slides, 1 to 5 are valid and
        // slide 3 is index 2.
        if (number < 1 || number > pages->getCount()) throw PresentationError("no such slide");
        return Reference<css::drawing::XDrawPage>(pages->getByIndex(number - 1), UNO_QUERY_THROW);
    }

    Reference<css::presentation::XPresentation2> Presentation(uint64_t identity) {
        Reference<css::presentation::XPresentationSupplier> supplier(Document(identity), UNO_QUERY_THROW);
        return Reference<css::presentation::XPresentation2>(supplier->getPresentation(), UNO_QUERY_THROW);
    }

    Reference<css::presentation::XSlideShowController> Controller(uint64_t identity) {
        Reference<css::presentation::XPresentation2> show = Presentation(identity);
        Reference<css::presentation::XSlideShowController> controller;
        if (show->isRunning()) controller = show->getController();
        if (!controller.is() || ToldEnded(controller)) throw PresentationError("no show is running");
        // A show found running that was not told yet (started before the bridge attached, or
        // with no event of its document) is told from here on.
        if (report) Follow(identity, controller)->Start();
        return controller;
    }

    // The running show, once the step asked of it before has landed (or, should the office never
    // say so, after a while), so that steps asked back to back all take effect.
    Reference<css::presentation::XSlideShowController> ControllerForStep(uint64_t identity) {
        Reference<css::presentation::XSlideShowController> controller = Controller(identity);
        if (controller != stepped) Listen(controller, new StepListener);
        steps->WaitUntilLanded(std::chrono::seconds(1));
        steps->Expect();
        return controller;
    }
    // A step asked of a show still putting up its first slide is lost: once the show has a
    // controller, the start returns and the next step waits for the first slide to land (or,
    // should the office never say so, for a while).
    void Started(uint64_t identity, const Reference<css::presentation::XPresentation2>& show) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        Reference<css::presentation::XSlideShowController> controller;
        while (!(controller = show->getController()).is() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!controller.is()) return;
        Listen(controller, new StepListener(true));
        if (report) Follow(identity, controller)->Start();
    }

    void Listen(const Reference<css::presentation::XSlideShowController>& controller, rtl::Reference<StepListener> listener) {
        if (stepped.is() && steps.is()) {
            try {
                stepped->removeSlideShowListener(steps.get());
            } catch (const css::uno::RuntimeException&) {
                // That show has ended.
            }
        }
        steps = std::move(listener);
        controller->addSlideShowListener(steps.get());
        stepped = controller;
    }

    Reference<css::presentation::XSlideShowController> stepped;
    rtl::Reference<StepListener> steps;

    Reference<css::awt::XExtendedToolkit> toolkit;
    // Top-level windows seen, each with the id it was given; those that have gone are dropped
    // whenever all are listed.
    std::vector<std::pair<Reference<css::awt::XTopWindow>, uint64_t>> windows;
    uint64_t nextWindow = 1;

    Reference<css::awt::XExtendedToolkit> Toolkit() {
        if (!desktop.is()) throw PresentationError("not attached to the office");
        if (!toolkit.is()) toolkit.set(css::awt::Toolkit::create(remote), UNO_QUERY_THROW);
        return toolkit;
    }

    uint64_t WindowId(const Reference<css::awt::XTopWindow>& window) {
        for (auto& [known, id] : windows) {
            if (known == window) return id;
        }
        windows.emplace_back(window, nextWindow);
        return nextWindow++;
    }

    static bool ShowsPresentation(const Reference<css::frame::XFrame>& frame) {
        Reference<css::frame::XController> controller = frame.is() ? frame->getController() : nullptr;
        Reference<css::lang::XServiceInfo> info(controller.is() ? controller->getModel() : nullptr, UNO_QUERY);
        return info.is() && info->supportsService("com.sun.star.presentation.PresentationDocument");
    }

    // The windows of the frames that show a presentation document.
    std::vector<Reference<css::uno::XInterface>> PresentationWindows() {
        std::vector<Reference<css::uno::XInterface>> found;
        Reference<css::container::XIndexAccess> frames(desktop->getFrames(), UNO_QUERY_THROW);
        for (sal_Int32 i = 0, count = frames->getCount(); i < count; ++i) {
            Reference<css::frame::XFrame> frame(frames->getByIndex(i), UNO_QUERY);
            if (ShowsPresentation(frame)) found.emplace_back(frame->getContainerWindow(), UNO_QUERY);
        }
        return found;
    }

    OfficeWindow Describe(const Reference<css::awt::XTopWindow>& window, bool active, bool presentation) {
        OfficeWindow entry;
        entry.id = WindowId(window);
        OUString title;
        Reference<css::awt::XVclWindowPeer> peer(window, UNO_QUERY);
        if (peer.is() && (peer->getProperty("Text") >>= title)) entry.title = Utf8(title);
        Reference<css::awt::XWindow2> shown(window, UNO_QUERY);
        if (active) entry.flags |= kOfficeWindowActive;
        if (shown.is() && shown->isVisible()) entry.flags |= kOfficeWindowShown;
        if (presentation) entry.flags |= kOfficeWindowPresentation;
        return entry;
    }
};

// The flag starts as true, so the session is not alive until Connect puts a fresh one in its
// place.
OfficeSession::OfficeSession(OfficeSessionOptions options)
    : m_options(std::move(options)), m_uno(std::make_unique<Uno>()), m_gone(std::make_shared<std::atomic<bool>>(true)) {
    m_uno->local = BootstrapContext();
}

// Defined here because the unique_ptr needs the complete Uno type to destroy it.
OfficeSession::~OfficeSession() = default;

bool OfficeSession::Connect(bool mayStart) {
    ReapOffice();
    if (Alive()) return true;
    // The office we were attached to has gone: while its process winds down it must not pass
    // for one the user has started again (which may be up already, so only the processes seen
    // at the attach count).
    if (m_uno->desktop.is()) m_departed.insert(m_departed.end(), m_attachedTo.begin(), m_attachedTo.end());
    // What the last office left behind is of no use with the next.
    m_uno->desktop.clear();
    m_uno->remote.clear();
    m_uno->bridge.clear();
    m_uno->documents.clear();
    m_uno->stepped.clear();
    m_uno->steps.clear();
    m_uno->lastActive.reset();
    m_uno->toolkit.clear();
    m_uno->windows.clear();
    Reference<css::connection::XConnection> connection;
    try {
        connection = css::connection::Connector::create(m_uno->local)->connect("pipe,name=" + FromUtf8(m_options.pipeName));
    } catch (const css::connection::NoConnectException&) {
        // An office that has gone was quit or has died: it is not brought back, but one the user
        // starts again is asked to accept, once it takes requests from other starts: asked
        // earlier, while it is still coming up, the request would become a second office.
        const std::vector<pid_t> running = OfficeProcesses();
        if (running.empty() ? mayStart && DisplayAvailable() : std::any_of(running.begin(), running.end(), TakesOtherStarts))
            StartOffice();
        return false;
    }
    auto gone = std::make_shared<std::atomic<bool>>(false);
    Reference<css::bridge::XBridge> bridge =
        css::bridge::BridgeFactory::create(m_uno->local)->createBridge("", "urp", connection, nullptr);
    Reference<css::lang::XComponent>(bridge, UNO_QUERY_THROW)->addEventListener(new GoneListener(gone));
    Reference<css::uno::XComponentContext> remote(bridge->getInstance("StarOffice.ComponentContext"), UNO_QUERY_THROW);
    m_uno->desktop = css::frame::Desktop::create(remote);
    {
        std::lock_guard lock(m_uno->reportersMutex);
        m_uno->reporters.clear();
    }

    m_uno->remote = remote;
    m_uno->bridge = bridge;
    if (m_uno->report) m_uno->Toolkit()->addTopWindowListener(new TopWindows([uno = m_uno.get()] { uno->WindowEvent(); }));
    m_gone = gone;
    // The office we may have started has answered; should it go, the next may be asked at once.
    m_lastStart.reset();
    m_attachedTo = OfficeProcesses();
    return true;
}

void OfficeSession::WatchShows(std::function<void(const ShowChange&)> report) { m_uno->report = std::move(report); }

// Asks nothing of the office: it reads what the listener last reported, so a loss shows only once
// UNO has noticed it.
bool OfficeSession::Alive() const { return m_uno->desktop.is() && !m_gone->load(); }

void OfficeSession::StartOffice() {
    // One start at a time, and not again before the last had its chance to accept: a second
    // office beside a slow one would be a second window for the user.
    auto now = std::chrono::steady_clock::now();
    if (m_office > 0 || (m_lastStart && now - *m_lastStart < m_options.startInterval)) return;
    m_lastStart = now;
    // With none running, the office this starts is ours; otherwise the running one takes the
    // request and the program we start ends.
    m_officeOurs = !OfficeRunning();
    std::vector<std::string> argv{m_options.program};
    if (!m_options.profile.empty()) argv.push_back("-env:UserInstallation=" + m_options.profile);
    argv.push_back("--accept=pipe,name=" + m_options.pipeName + ";urp;StarOffice.ComponentContext");
    argv.push_back("--norestore");
    m_office = StartProgram(argv);
}

std::vector<pid_t> OfficeSession::OfficeProcesses() const {
    std::vector<pid_t> found;
    DIR* processes = opendir("/proc");
    if (!processes) return found;
    while (dirent* entry = readdir(processes)) {
        std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        struct stat owner;
        if (stat(("/proc/" + pid).c_str(), &owner) != 0 || owner.st_uid != getuid()) continue;
        std::ifstream file("/proc/" + pid + "/cmdline");
        std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::string program = line.substr(0, line.find('\0'));
        if (!program.ends_with("soffice.bin")) continue;
        // With a profile of its own, only an office on that profile is the one we attach to.
        if (!m_options.profile.empty() && line.find("-env:UserInstallation=" + m_options.profile) == std::string::npos)
            continue;
        pid_t number = pid_t(std::stol(pid));
        if (std::find(m_departed.begin(), m_departed.end(), number) == m_departed.end()) found.push_back(number);
    }
    closedir(processes);
    return found;
}

void OfficeSession::ReapOffice() {
    // WNOHANG returns 0 while the process still runs, so this never blocks. Setting -1 lets
    // StartOffice start one again.
    if (m_office > 0 && waitpid(m_office, nullptr, WNOHANG) == m_office) m_office = -1;
}

void OfficeSession::EndOwnUnusedOffice() {
    ReapOffice();
    if (m_office <= 0 || !m_officeOurs) return;
    try {
        if (!Alive()) Connect(false);
        if (!Alive()) {
            // Ours and never attached: nobody can have a document open in it yet. Its launcher
            // leads a session of its own, and the office is in it.
            ::kill(-m_office, SIGTERM);
            return;
        }
        Reference<css::container::XEnumeration> open = m_uno->desktop->getComponents()->createEnumeration();
        while (open->hasMoreElements()) {
            // The start centre is a frame without a document; any document counts as in use.
            if (Reference<css::frame::XModel>(open->nextElement(), UNO_QUERY).is()) return;
        }
        m_uno->desktop->terminate();
    } catch (const css::uno::Exception&) {
        // An office that cannot be asked is left alone.
    }
}

std::optional<uint64_t> OfficeSession::ActivePresentation(const std::string& followed) {
    if (!Alive()) throw PresentationError("not attached to the office");
    Reference<css::lang::XComponent> current = m_uno->desktop->getCurrentComponent();
    if (!current.is()) {
        // With the focus in another program the office may name no current document: the one
        // followed last stays active while it is open, so its name does not come and go.
        if (m_uno->lastActive && m_uno->IsOpen(*m_uno->lastActive)) return m_uno->lastActive;
        if (followed.empty()) return std::nullopt;
        // A bridge started after another died finds the deck its client followed.
        Reference<css::container::XEnumeration> open = m_uno->desktop->getComponents()->createEnumeration();
        while (open->hasMoreElements()) {
            Reference<css::frame::XModel> model(open->nextElement(), UNO_QUERY);
            Reference<css::lang::XServiceInfo> info(model, UNO_QUERY);
            if (!model.is() || !info.is() || !info->supportsService("com.sun.star.presentation.PresentationDocument"))
                continue;
            if (Utf8(model->getURL()) != followed) continue;
            m_uno->lastActive = m_uno->IdentityOf(Reference<css::uno::XInterface>(model, UNO_QUERY_THROW));
            return m_uno->lastActive;
        }
        return std::nullopt;
    }
    Reference<css::lang::XServiceInfo> info(current, UNO_QUERY);
    if (!info.is() || !info->supportsService("com.sun.star.presentation.PresentationDocument")) return std::nullopt;
    m_uno->lastActive = m_uno->IdentityOf(Reference<css::uno::XInterface>(current, UNO_QUERY_THROW));
    return m_uno->lastActive;
}

std::string OfficeSession::Name(uint64_t presentation) {
    return Utf8(Reference<css::frame::XTitle>(m_uno->Document(presentation), UNO_QUERY_THROW)->getTitle());
}

std::string OfficeSession::Location(uint64_t presentation) { return Utf8(m_uno->Document(presentation)->getURL()); }

int OfficeSession::SlideCount(uint64_t presentation) { return m_uno->Pages(presentation)->getCount(); }

// Page is called only for the exception it throws when the document or the slide does not exist.
void OfficeSession::CheckSlide(uint64_t presentation, int slide) { m_uno->Page(presentation, slide); }

// Tries the selected page, then the view's current page, and falls back on slide 1 when the view
// offers neither.
int OfficeSession::EditorSlide(uint64_t presentation) {
    Reference<css::frame::XController> controller = m_uno->Document(presentation)->getCurrentController();
    // The slide sorter selects pages; the other views select shapes on the current one.
    Reference<css::view::XSelectionSupplier> selection(controller, UNO_QUERY);
    if (selection.is()) {
        Reference<css::container::XIndexAccess> selected(selection->getSelection(), UNO_QUERY);
        if (selected.is() && selected->getCount() > 0) {
            // A selection of shapes can be indexed as well, so its first entry must prove to be a
            // page before it counts.
            Reference<css::drawing::XDrawPage> page(selected->getByIndex(0), UNO_QUERY);
            if (page.is()) return PageNumber(page);
        }
    }
    Reference<css::drawing::XDrawView> view(controller, UNO_QUERY);
    if (view.is() && view->getCurrentPage().is()) return PageNumber(view->getCurrentPage());
    return 1;
}

void OfficeSession::StartShow(uint64_t presentation, int firstSlide) {
    Reference<css::drawing::XDrawPage> page = m_uno->Page(presentation, firstSlide);
    Reference<css::presentation::XPresentation2> show = m_uno->Presentation(presentation);
    if (ShowRunning(presentation)) {
        m_uno->ControllerForStep(presentation)->gotoSlide(page);
        return;
    }
    // The first page is one of the document's settings: it is put back, and with it the
    // document's modified state, once the show has taken it.
    Reference<css::beans::XPropertySet> settings(show, UNO_QUERY_THROW);
    Reference<css::util::XModifiable> modifiable(m_uno->Document(presentation), UNO_QUERY);
    bool wasModified = modifiable.is() && modifiable->isModified();
    Any firstPage = settings->getPropertyValue("FirstPage");
    settings->setPropertyValue("FirstPage", Any(Reference<css::container::XNamed>(page, UNO_QUERY_THROW)->getName()));
    try {
        show->start();
    } catch (...) {
        settings->setPropertyValue("FirstPage", firstPage);
        if (modifiable.is() && !wasModified) modifiable->setModified(false);
        throw;
    }
    settings->setPropertyValue("FirstPage", firstPage);
    if (modifiable.is() && !wasModified) modifiable->setModified(false);
    m_uno->Started(presentation, show);
}


bool OfficeSession::ShowRunning(uint64_t presentation) {
    Reference<css::presentation::XPresentation2> show = m_uno->Presentation(presentation);
    if (!show->isRunning()) return false;
    Reference<css::presentation::XSlideShowController> controller = show->getController();
    return controller.is() && !m_uno->ToldEnded(controller);
}

// Uses the first title shape in the slide's order. Nullopt means that there is no such shape; a
// title shape without text gives an empty string.
std::optional<std::string> OfficeSession::Title(uint64_t presentation, int slide) {
    Reference<css::drawing::XShapes> shapes(m_uno->Page(presentation, slide), UNO_QUERY_THROW);
    for (sal_Int32 i = 0, count = shapes->getCount(); i < count; ++i) {
        Reference<css::drawing::XShape> shape(shapes->getByIndex(i), UNO_QUERY);
        if (!shape.is() || shape->getShapeType() != "com.sun.star.presentation.TitleTextShape") continue;
        std::string title;
        for (const Paragraph& paragraph : Paragraphs(Reference<css::text::XText>(shape, UNO_QUERY_THROW))) {
            // The mark goes between paragraphs and not after the last: "A" and "B" become A, the
            // mark, B.
            if (!title.empty()) title += kPresentationParagraphEnd;
            title += paragraph.text;
        }
        return title;
    }
    return std::nullopt;
}

std::vector<Shape> OfficeSession::Shapes(uint64_t presentation, int slide) {
    // Depth 0 is the slide itself; each group inside adds 1, up to kMaxShapeDepth.
    return ShapesOf(Reference<css::drawing::XShapes>(m_uno->Page(presentation, slide), UNO_QUERY_THROW), 0);
}

std::vector<Shape> OfficeSession::NotesShapes(uint64_t presentation, int slide) {
    Reference<css::presentation::XPresentationPage> page(m_uno->Page(presentation, slide), UNO_QUERY_THROW);
    // The notes page belongs to the slide and is read in the same way as the slide's own shapes.
    return ShapesOf(Reference<css::drawing::XShapes>(page->getNotesPage(), UNO_QUERY_THROW), 0);
}

RenderedPicture OfficeSession::Render(uint64_t presentation, int slide, int width, int height) {
    // Turned down before the office is asked for anything. DecodePng applies the same limit to
    // what comes back.
    if (width < 1 || height < 1 || width > kMaxRenderSide || height > kMaxRenderSide)
        throw PresentationError("no picture of that size");
    Reference<css::drawing::XDrawPage> page = m_uno->Page(presentation, slide);
    Reference<css::beans::XPropertySet> properties(page, UNO_QUERY_THROW);
    sal_Int32 pageWidth = Get<sal_Int32>(properties, "Width"), pageHeight = Get<sal_Int32>(properties, "Height");
    // A property that cannot be read arrives as 0 and is caught here, before the sides are used
    // for fitting.
    if (pageWidth <= 0 || pageHeight <= 0) throw PresentationError("the slide has no size");
    // The filter stretches to the size it is given, so it is given the slide's own shape.
    std::tie(width, height) = FittedPictureSize(width, height, pageWidth, pageHeight);

    Reference<css::drawing::XGraphicExportFilter> filter = css::drawing::GraphicExportFilter::create(m_uno->remote);
    filter->setSourceDocument(Reference<css::lang::XComponent>(page, UNO_QUERY_THROW));
    // Made in the office's own context, so the filter writes to a stream on its side and the bytes
    // cross the bridge when they are fetched at the end.
    Reference<css::io::XSequenceOutputStream> stream = css::io::SequenceOutputStream::create(m_uno->remote);
    // The pixel size goes into a list of its own, nested in the descriptor as FilterData, because
    // it is an option of the export filter and not of the call.
    Sequence<css::beans::PropertyValue> filterData(2);
    filterData[0] = Property("PixelWidth", Any(sal_Int32(width)));
    filterData[1] = Property("PixelHeight", Any(sal_Int32(height)));
    Sequence<css::beans::PropertyValue> descriptor(3);
    descriptor[0] = Property("MediaType", Any(OUString("image/png")));
    descriptor[1] = Property("OutputStream", Any(Reference<css::io::XOutputStream>(stream, UNO_QUERY_THROW)));
    descriptor[2] = Property("FilterData", Any(filterData));
    filter->filter(descriptor);
    // The returned width and height come from the PNG itself, not from the size that was asked
    // for.
    return DecodePng(stream->getWrittenBytes());
}

int OfficeSession::CurrentSlide(uint64_t presentation) {
    Reference<css::drawing::XDrawPage> page = m_uno->Controller(presentation)->getCurrentSlide();
    // 0 says that the show runs but has no current slide, which no real slide number can be.
    return page.is() ? PageNumber(page) : 0;
}

OfficeSession::ShowStep OfficeSession::Next(uint64_t presentation) {
    m_uno->Controller(presentation);
    return [this, presentation] { m_uno->ControllerForStep(presentation)->gotoNextEffect(); };
}

OfficeSession::ShowStep OfficeSession::Previous(uint64_t presentation) {
    m_uno->Controller(presentation);
    return [this, presentation] { m_uno->ControllerForStep(presentation)->gotoPreviousEffect(); };
}

OfficeSession::ShowStep OfficeSession::GoTo(uint64_t presentation, int slide) {
    Reference<css::drawing::XDrawPage> page = m_uno->Page(presentation, slide);
    m_uno->Controller(presentation);
    // By the page itself: the show's own indices leave hidden slides out.
    return [this, presentation, page] { m_uno->ControllerForStep(presentation)->gotoSlide(page); };
}

OfficeSession::ShowStep OfficeSession::End(uint64_t presentation) {
    m_uno->TellEnded(presentation, m_uno->Controller(presentation));
    return [this, presentation] { m_uno->Presentation(presentation)->end(); };
}

void OfficeSession::SetPenColour(uint64_t presentation, uint32_t rgb) {
    Reference<css::presentation::XSlideShowController> controller = m_uno->Controller(presentation);
    // Keeps the low 24 bits, so 0xFF0000FF becomes 0x0000FF and a set top byte cannot make the
    // signed number negative.
    controller->setPenColor(sal_Int32(rgb & 0xFFFFFF));
    // A colour alone does not turn the pen on, so choosing one also makes it the active pointer.
    controller->setUsePen(true);
}

std::vector<OfficeWindow> OfficeSession::Windows() {
    Reference<css::awt::XExtendedToolkit> toolkit = m_uno->Toolkit();
    const std::vector<Reference<css::uno::XInterface>> presentations = m_uno->PresentationWindows();
    // The office's own notion of its active window: none while another program has the focus.
    Reference<css::uno::XInterface> active(toolkit->getActiveTopWindow(), UNO_QUERY);
    std::vector<OfficeWindow> found;
    std::vector<std::pair<Reference<css::awt::XTopWindow>, uint64_t>> seen;
    for (sal_Int32 i = 0, count = toolkit->getTopWindowCount(); i < count; ++i) {
        Reference<css::awt::XTopWindow> window;
        try {
            window = toolkit->getTopWindow(i);
        } catch (const css::lang::IndexOutOfBoundsException&) {
            break;  // one closed while they were counted
        }
        if (!window.is()) continue;
        Reference<css::uno::XInterface> same(window, UNO_QUERY);
        found.push_back(m_uno->Describe(window, same == active,
                                        std::find(presentations.begin(), presentations.end(), same) != presentations.end()));
        seen.emplace_back(window, found.back().id);
    }
    m_uno->windows = std::move(seen);
    return found;
}

std::optional<OfficeWindow> OfficeSession::ActiveWindow() {
    // Asked ten times a second while the office is in front: only the active window is looked at.
    Reference<css::awt::XTopWindow> active = m_uno->Toolkit()->getActiveTopWindow();
    if (!active.is()) return std::nullopt;
    Reference<css::frame::XFrame> frame(m_uno->desktop->getActiveFrame(), UNO_QUERY);
    const bool presentation = frame.is() &&
                              Reference<css::uno::XInterface>(frame->getContainerWindow(), UNO_QUERY) ==
                                  Reference<css::uno::XInterface>(active, UNO_QUERY) &&
                              Uno::ShowsPresentation(frame);
    return m_uno->Describe(active, true, presentation);
}

void OfficeSession::RaiseWindow(uint64_t window) {
    m_uno->Toolkit();
    for (auto& [known, id] : m_uno->windows) {
        if (id == window) return known->toFront();
    }
    throw PresentationError("no such window");
}
