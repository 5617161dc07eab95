// One City: the Mayor, the PostMaster, the six documents and the six folders, held by value in the
// order the City is built, with every link between them wired. The window holds one, and so do
// marvale-cities (many), the monitor's shadows, the tests, the fuzz target and the benchmarks.
//
// The core does not know the PostMaster (it lives in the channel layer, over the driver): the layer
// that owns the City names it, e.g. `ChannelCity` in channel/PostMaster.h; tests name a recorder.
#pragma once

#include <type_traits>
#include <utility>

#include "DocumentTable.h"
#include "Documents.h"
#include "Mayor.h"
#include "Seams.h"

// Wires the City's protocol objects into the initial configuration: the document lists hold the
// documents at the table's records, every document has the table's name and serves `mayor`, folder 0
// holds the KingsDocument on envelope 0 and folder 1 the MayorsDocument (transmit, no envelope yet).
// `documents` are in the table's order. BasicCity holds the objects and calls this.
void WireCity(Mayor& mayor, PostMasterLink& postMaster, Document* const (&documents)[DocumentCount],
              Folder (&folders)[MaxFolders]);

namespace city_detail {
// Whether the PostMaster hands what it reads to a Mayor of its own (`postMaster.SetMayor`).
template <class P, class = void> struct ReadsIntoMayor : std::false_type {
};
template <class P>
struct ReadsIntoMayor<P, std::void_t<decltype(std::declval<P&>().SetMayor(static_cast<Mayor*>(nullptr)))>>
    : std::true_type {
};
}  // namespace city_detail

// The City: what the window (`TCity`) is besides its controls. Its name is not `City`, which is the
// window program's reference to its one window.
template <class PostMasterT, class KingsDocumentT = KingsDocument> class BasicCity {
public:
    // Wires the City into its initial configuration (WireCity); the Mayor and the PostMaster know each
    // other. `observer` watches the City: its redraws, messages and driver errors go there; null drops
    // them until SetObserver.
    explicit BasicCity(CityObserver* observer = nullptr)
    {
        Document* documents[DocumentCount];
        for (const DocumentRow& row : DocumentTable)
            documents[size_t(row.document)] = &DocumentOf(row.document);
        WireCity(mayor, postMaster, documents, folders);
        if constexpr (city_detail::ReadsIntoMayor<PostMasterT>::value)
            postMaster.SetMayor(&mayor);
        mayor.SetObserver(observer);
    }
    BasicCity(const BasicCity&) = delete;
    BasicCity& operator=(const BasicCity&) = delete;

    // The document the table names `which`, for code that goes through the table.
    Document& DocumentOf(CityDocument which)
    {
        switch (which) {
        case CityDocument::Kings: return kingsDocument;
        case CityDocument::Mayors: return mayorsDocument;
        case CityDocument::Sensor1: return sensorDocument1;
        case CityDocument::Sensor2: return sensorDocument2;
        case CityDocument::Show1: return showDocument1;
        case CityDocument::Show2: return showDocument2;
        }
        return kingsDocument;  // not reached: every document has its case
    }
    const Document& DocumentOf(CityDocument which) const
    {
        return const_cast<BasicCity*>(this)->DocumentOf(which);
    }

    // The sliders the sensor documents read and the bars the show documents set, as the table pairs
    // them: `TrackBar1` with SensorDoc1, and so on.
    void AttachControls(TrackBarControl& trackBar1, TrackBarControl& trackBar2,
                        ProgressBarControl& progressBar1, ProgressBarControl& progressBar2)
    {
        static_assert(RowWith(ControlKind::TrackBar, 1)->document == CityDocument::Sensor1 &&
                          RowWith(ControlKind::TrackBar, 2)->document == CityDocument::Sensor2 &&
                          RowWith(ControlKind::ProgressBar, 1)->document == CityDocument::Show1 &&
                          RowWith(ControlKind::ProgressBar, 2)->document == CityDocument::Show2 &&
                          ControlCount(ControlKind::TrackBar) == 2 &&
                          ControlCount(ControlKind::ProgressBar) == 2,
                      "the window's two sliders and two bars, as the document table pairs them");
        sensorDocument1.trackBar = &trackBar1;
        sensorDocument2.trackBar = &trackBar2;
        showDocument1.progressBar = &progressBar1;
        showDocument2.progressBar = &progressBar2;
    }

    // The operator moved slider `trackBar` (1 for `TrackBar1`): the document it stands for is asked to
    // send, by a transmit request on that document's envelope (direction 1, no data) handed to the
    // Mayor, which routes it to the transmit folder that holds the envelope, in Run only.
    void TrackBarChanged(int trackBar)
    {
        if (const DocumentRow* row = RowWith(ControlKind::TrackBar, trackBar)) {
            MVLetter request;
            request.direction = 1;
            request.envelope = DocumentOf(row->document).envelope;
            mayor.Distribute(request);
        }
    }

    void SetObserver(CityObserver* observer) { mayor.SetObserver(observer); }
    CityObserver* Observer() const { return mayor.observer; }

    Mayor mayor;
    PostMasterT postMaster;
    KingsDocumentT kingsDocument;
    MayorsDocument mayorsDocument;
    TempSensorDocument sensorDocument1;
    TempSensorDocument sensorDocument2;
    TempShowDocument showDocument1;
    TempShowDocument showDocument2;
    Folder folders[MaxFolders];
};
