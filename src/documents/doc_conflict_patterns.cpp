// The fact reader's expressions, exactly as it needs them.
#include "documents/doc_conflict_patterns.h"

namespace yelto::DocConflicts {

namespace {

constexpr RegexFlags kCI = RegexFlags::CaseInsensitive;

}  // namespace

const Patterns& patterns() {
    static const Patterns p{
        .token = DocPattern(R"~([a-z0-9가-힣]+)~", kCI),
        .ending = DocPattern(R"~((?<=[가-힣])(?:하기로|하기|으로부터|로부터|에게는|에서는|에는|에서|에게|으로|부터|까지|만|로|과|와|도|은|는|이|가|을|를|의|에|하며|한다|합니다|됩니다)$)~", kCI),
        .suffix = DocPattern(R"~((?<=[가-힣]{2})(?:비용|[비료]율?|율|률|기간|기한|일자|마감일?)$)~", kCI),
        .aggregate = DocPattern(R"~((?:^|\s)(?:총|합계|총계)\s*$)~", kCI),
        .endSentence = DocPattern(R"~([!?。]+|(?<!\d)\.(?=\s|$)|(?<=\d)\.(?=\s*$|\s+[^\d\s]))~", kCI),
        // An address, bare or as a Markdown link target: its digits are identifiers.
        .link = DocPattern(R"~(\(\s*(?:https?://|www\.)[^\s()]*\s*\)|(?:https?://|www\.)[^\s<>"“”‘’()\[\]]+)~", kCI),
        // A line that only dates its own document ("Effective July 8, 2026", "시행일: 2024년 1월 1일"),
        // once its dates and the noise around them are gone.
        .stampLabel = DocPattern(R"~(^(?:effective(?:\s+date)?|(?:release|publication|version)\s+date|last\s+(?:updated?|modified|revised)|updated|revised|(?:시행|개정|공고|게시)일자?|최종\s*(?:수정|개정)일자?)(?:\s+on)?$)~", kCI),
        .stampNoise = DocPattern(R"~(\[[^\]]*\]|[*_#>:：|().,\s])~", kCI),
        .clauses = DocPattern(R"~(\s*(?:;|,(?!\s*\d{4}(?![\da-z])|\d)|\band\b|그리고|이며|이고|하며|(?<=[되리])며|했으며)\s*)~", kCI),
        .moneyDigits = DocPattern(R"~((?<![\w.])\d[\d,O]*O[\d,O]*(?=\s*(?:[천만억]?\s*원|달러|USD\b|KRW\b|dollars?\b)))~", kCI),
        .filler = DocPattern(R"~(\b(?:the|an|is|are|shall be|will be|of|by|within|due|on|for|to)\b|[:=“”‘’"'])~", kCI),
        .particles = DocPattern(R"~((?<=[가-힣])(?:에서는|에서|에게|으로|은|는|이|(?<!참|단|정|평|추|원|시)가|을|를|의|에)(?=\s|$))~", kCI),
        .plurals = DocPattern(R"~(\b([a-z]{2,}[^s\W])s\b)~", kCI),
        .spaces = DocPattern(R"~(\s+)~", kCI),
        .leadIn = DocPattern(R"~(^.*(?:에서|에는|따라|통해|[이가]\s+\S+(?:아|어|아서|어서)|부터|이후|(?:^|\s)후|(?:^|\s)시)\s+|^(?:(?:이번|해당|예상|최종|전체|본|기본적으로|행사)\s+)+)~", kCI),
        .qualifier = DocPattern(R"~(\s*(?:(?:부가(?:가치)?세|VAT)\s*(?:별도|포함|제외)|선착순|전액|\d+인당|(?<![가-힣])(?:총|약|일금)|로부터)\s*$)~", kCI),
        .schedule = DocPattern(R"~((?:평일|주말|공휴일|휴일|주간|야간|오전|오후|[월화수목금토일]요일))~", kCI),
        .deliveryAction = DocPattern(R"~(^(?:까지|에|로|이내)[^,]{0,35}(?:납품|납기|인도|배송))~", kCI),
        .application = DocPattern(R"~((?:신청서?|접수|등록|지원|제출|응모|신청서?\s*접수)\s*(?:마감일?|기한)$)~", kCI),
        .warrantyAfter = DocPattern(R"~(^(?:간|동안)?\s*(?:무상\s*)?(?:하자\s*보수|보증))~", kCI),
        .contractTotal = DocPattern(R"~((?:총\s*|전체\s*)?(?:계약|용역|공급)\s*(?:총\s*)?(?:금액|대금|총액)$)~", kCI),
        .rateAfter = DocPattern(R"~(^(?:를|을|의|로|는)?\s*([가-힣]{0,4}?(?:선급금|선금|계약금|착수금|중도금|잔금|위약금|지체상금|할인|수수료|이자)))~", kCI),
        .rateBase = DocPattern(R"~(\s*(?:전체|총)?\s*(?:계약\s*)?(?:금액|대금)의?\s*$)~", kCI),
        .rate = DocPattern(R"~((선급금|선금|계약금|착수금|중도금|잔금|위약금|지체상금|할인|수수료|이자|[가-힣]+[률율])(?:\s*비율)?)~", kCI),
        .target = DocPattern(R"~(목표\s*$)~", kCI),
        .alias = DocPattern(R"~(^(.+?)\s*\(\s*이하\s*["“‘']?(.+?)["”’']?\s*\))~", kCI),
        .modal = DocPattern(R"~(^(.+?)\s+(must|shall|may|can|cannot|should|is allowed to|is required to)\s+(?:(not|never)\s+)?(?!\d)(.+)$)~", kCI),
        .koreanModal = DocPattern(R"~(^(.*?)(?:해야\s*한다|하여야\s*한다|할\s*수\s*(?:없다|있다)|(?:해|하여)서는?\s*(?:안|아니)\s*된다|하면\s*안\s*된다|금지(?:한다|된다)?|허용(?:한다|된다)?)$)~", kCI),
        .titledPerson = DocPattern(R"~((?<![가-힣])([가-힣]{2,3}?)\s*(?:과장|대리|차장|부장|팀장|실장|(?<=\s)사원|주임|대표|이사|매니저|수석|님)(?:님)?(?=으로|로|이|입니다|가|는|은|에게|의|께|을|를|\s|$))~", kCI),
        .role = DocPattern(R"~(^(.*?)(담당자?|책임자|관리자|\b(?:owner|manager|assignee|person in charge)\b)(?:은|는|이|가)?\s*(?:is\b|:|=)?\s*(.+?)(?:입니다|이다)?$)~", kCI),
        .barePerson = DocPattern(R"~(^([가-힣]{2,3}?)(?:으로|로|이|가|은|는|에게|께|입니다|이다)?(?:\s|$))~", kCI),
        .venue = DocPattern(R"~(^(.*?)(?:(?:장소|개최지|위치)(?!를|을|에)\s*(?:은|는|:|=|is)?|\b(?:venue|location)\s*(?::|=|\bis\b))\s*(.+?)(?:에서|으로|로\s|이오니|입니다|이다|이니|$))~", kCI),
        .eventAt = DocPattern(R"~(^(?:(.*?)\s*(?:은|는|이|가)\s+)?([\w-]+(?:\s+[\w-]+){0,3})에서\s*(?:\d+\s*(?:일간?|시간|분)\s*)*(?:동안\s*)?(?:개최|열[리릴립렸]|진행|실시|시작))~", kCI),
        .genericEvent = DocPattern(R"~(^(?:(?:이번|해당|본)\s*)?(?:행사|회의|미팅|박람회|세미나|교육|설명회|워크숍)?\s*(?:개최)?$)~", kCI),
        .place = DocPattern(R"~((?<![\w])([\w-]*(?:연수원|개발원|컨벤션|센터|호텔|회의실|세미나실|본사|별관|강당|회관|전시장|교육장|홀)(?:\s+\d+층(?:\s+(?:[가-힣]+실|홀))?)?|[\w-]+\s+\d+층)(?=에서|으로|로|에|입니다|이다|$|\s+(?:개최|진행|확정|예약)))~", kCI),
        .policy = DocPattern(R"~((불포함|미포함|미지원|미제공|불허|미허용|허용|금지|포함|제외|제공|지원|별도(?!로)|면제|부과)(?:[하되]지는?)?\s*(않|못)?(?=습니다|는다|다|으며|아|고|하|합|한|했|되|된|됩|됐|임|이|입|\s|$))~", kCI),
        .negative = DocPattern(R"~(없다|안\s*된다|아니\s*된다|금지|않|못|불포함|미포함|불허|미허용|미지원|미제공|별도|면제|제외|exclude|\bnot\b)~", kCI),
        .englishInclude = DocPattern(R"~(^(.*?)\b(does not include|do not include|includes?|excludes?)\s+(.+)$)~", kCI),
        .definition = DocPattern(R"~(^[“"‘']?(.+?)[”"’']?\s*(?:이란|란|이라 함은|means\b|refers to\b|is defined as\b)\s*(.+?)(?:을 말한다|를 말한다|이다)?$)~", kCI),
        .party = DocPattern(R"~(^[“"‘']?(갑|을|병|정|party [a-z])[”"’']?\s*(?:은|는|:|=|is\b)\s*(.+?)(?:입니다|이다)?$)~", kCI),
        .policyObject = DocPattern(R"~(((?:[\w-]+\s+)?[\w-]+?)(?:을|를|은|는|이|가)(?:\s+(?:[가-힣]+에|기본으로|전면|엄격히?|절대|일체|원칙적으로|본|별도로))*\s*$)~", kCI),
        .modifiers = DocPattern(R"~(\s+(?:전면|엄격히?|절대|일체|원칙적으로|기본으로|별도로)\s*$)~", kCI),
        .objectScope = DocPattern(R"~(^(?:무료|유료|모든|대상|부서|후|경우|\d+회|[가-힣]+에게(?:는)?)\s+)~", kCI),
        .dates = DocPattern(R"~((?<![\da-z])(?:(\d{4})\s*(?:년|[./-])\s*)?(\d{1,2})\s*(?:월\s*|[/-]|(?<=\d{4}\.\s?\d{1,2})\.\s?)(\d{1,2})(?:일)?(?!\d)|\b(january|february|march|april|may|june|july|august|september|october|november|december)\s+(\d{1,2})(?:st|nd|rd|th)?(?:,?\s+(\d{4}))?(?![\da-z]))~", kCI),
        .free = DocPattern(R"~(^(.+?(?:비|료|요금|가격|금액))(?:은|는)?\s*(?:전액\s*)?무료)~", kCI),
        .halfYear = DocPattern(R"~((?<![가-힣])반년)~", kCI),
        .quantities = DocPattern(R"~((?<![\d.])(?:([$₩]|USD|KRW)\s*)?([+-]?\d+(?:,\d{3})*(?:\.\d+)?(?:\s*[십백천만억]+(?:\s*\d+(?:,\d{3})*\s*[십백천만억]+)*)?|(?<![가-힣])(?:[영일이삼사오육칠팔구십백천만억]+|한|두|세|네)(?=\s*(?:개월|시간|일|주|달|년|명|인|개|원|퍼센트|%)))\s*(개월|시간|영업일|주일|일|주|달러|달|년|명|인(?!치|당)|개|대(?!상)|건|회|부(?!터)|장|권|원|퍼센트|%|(?:days?|weeks?|months?|years?|hours?|people|persons?|users?|dollars?|USD|KRW|percent|kg|TB|GB|MB|units?|pieces?)\b)?)~", kCI),
        .magnitude = DocPattern(R"~(^\s*(thousand|million|billion)\b)~", kCI),
        .heading = DocPattern(R"~(^(?:(?:제\s*\d+\s*조(?:의\s*\d+)?\s*(?:\([^)]*\))?|[①-⑳]|\d{1,2}\.(?=\s+\D)|[가-하]\.(?=\s))\s*)+)~", kCI),
        .rangeJoin = DocPattern(R"~(^\s*\.?\s*(?:부터|에서|~|∼|-|–)\s*$)~", kCI),
        .rangeEnd = DocPattern(R"~(^\s*\.?\s*(?:까지|이내))~", kCI),
        .rangeWords = DocPattern(R"~(부터|에서)~", kCI),
        .periodSuffix = DocPattern(R"~(\s*기간$)~", kCI),
        .feeTotal = DocPattern(R"~((?:(?<![가-힣])총\s*(?:사례금?|출연료|보수)|(?:사례금?|출연료)\s*(?:총액|합계|총계))$)~", kCI),
        .installment = DocPattern(R"~(^(?:계약금|선급금|선금|착수금|중도금|잔금|\d+차\s*(?:중도금|지급금?|지급액|대금))$)~", kCI),
        // The works events a date names, right after it or as its label.
        .eventAfter = DocPattern(R"~(^\s*(?:에|까지|로|부터|에는)?\s*(착공|준공|완공|착수|입주|인도|준공\s*검사)(?:하|예정|일|$|\s))~", kCI),
        .eventBefore = DocPattern(R"~((착공|준공|완공|착수|입주|인도)\s*(?:예정)?\s*(?:일자?|날짜|기한|시기)?$)~", kCI),
        .partyName = DocPattern(R"~(^(?:갑|을|병|정|발주자|수급인|시공자|사업자|소비자|도급인|원사업자|수급사업자)$)~", kCI),
        .verbEnd = DocPattern(R"~((?:한다|된다|않는다|있다|없다|진다|준다|하여야\s*한다|해야\s*한다|하며|합니다|됩니다)$)~", kCI),
        .aliases = {{
            {"delivery", DocPattern(R"~((?:납기일?|(?:산출물\s*)?납품(?:\s*(?:기한|일자?|마감일?))?|배송\s*기한|delivery(?: deadline| date| time)?)$)~", kCI)},
            {"warranty", DocPattern(R"~((?:(?:무상\s*)?(?:보증|하자\s*보수)|warranty)(?:\s*(?:기간|period|term))?$)~", kCI)},
            {"penalty", DocPattern(R"~((?:위약금|지체상금|penalty)(?:\s*(?:비율|rate))?$)~", kCI)},
            {"total", DocPattern(R"~((?:총액|합계|총계|총\s*(?:금액|대금|비용)|(?:grand\s+)?total(?:\s+(?:price|amount|cost))?)$)~", kCI)},
            {"quantity", DocPattern(R"~((?:발주\s*|주문\s*)?(?:수량|quantity|qty)$)~", kCI)},
            {"price", DocPattern(R"~((?:금액|가격|단가|대금|price|cost)$)~", kCI)},
            {"maximum", DocPattern(R"~((?:최대(?:\s*인원)?|정원|max(?:imum)?(?: user| participant| capacity)?)$)~", kCI)},
            {"minimum", DocPattern(R"~((?:최소(?:\s*인원)?|min(?:imum)?)$)~", kCI)},
            {"payment", DocPattern(R"~((?:지급|결제|payment)(?:\s*(?:기한|일|term|date|deadline))?$)~", kCI)},
            {"deadline", DocPattern(R"~((?:(?:종료|만료)\s*(?:일자?|날짜)|끝나는\s*날)$)~", kCI)},
            {"start", DocPattern(R"~((?:시작|개시|착수)\s*(?:일자?|날짜)$)~", kCI)},
            {"deadline", DocPattern(R"~((?:마감(?:일|\s*기한)?|기한|date|deadline)$)~", kCI)},
            {"discount", DocPattern(R"~((?:할인율?|discount(?: rate)?)$)~", kCI)},
            {"retention", DocPattern(R"~((?:보관\s*기간|retention(?: period)?)$)~", kCI)},
        }},
        .scopes = {
            DocPattern(R"~(평일|주말|공휴일|휴일)~", kCI),
            DocPattern(R"~(주간|야간)~", kCI),
            DocPattern(R"~(오전|오후)~", kCI),
            DocPattern(R"~(국내|해외)~", kCI),
            DocPattern(R"~(일반|vip)~", kCI),
            DocPattern(R"~(본사|지사|별관)~", kCI),
            DocPattern(R"~(최대|최소)~", kCI),
            DocPattern(R"~(\d+차)~", kCI),
            DocPattern(R"~(\d+분기)~", kCI),
            DocPattern(R"~(상반기|하반기)~", kCI),
            DocPattern(R"~(월간|연간|매월|매년)~", kCI),
            DocPattern(R"~(basic|pro|premium|standard)~", kCI),
            // The year a value is for: the 2025 and the 2026 budget are two facts.
            DocPattern(R"~((?<!\d)\d{4}\s?년(?!\s?\d{1,2}\s?월))~", kCI),
        },
    };
    return p;
}

}  // namespace yelto::DocConflicts
