-- CorvaneDb stand-in for development and tests.
--
-- Plain tables of our own sit underneath the five views the product reads
-- (vw_*), and the four procedures it calls are functions returning void so
-- that the ODBC {call ...} escape works unchanged.  Everything named dev_* is
-- for tests and humans only; the product never touches it.
--
-- Text is citext throughout so that = and LIKE ignore case the way the real
-- server's default collation does.

\set ON_ERROR_STOP on
SET client_min_messages = warning;

CREATE EXTENSION IF NOT EXISTS citext;
CREATE EXTENSION IF NOT EXISTS pg_trgm;

------------------------------------------------------------------------------
-- Case-insensitive comparison against typed text.
--
-- Parameters bound through ODBC arrive untyped and resolve to citext, which is
-- what we want.  A parameter or expression that is explicitly text or varchar
-- (CAST(? AS varchar), a concatenation) would otherwise pick text = text and
-- compare case-sensitively.  These operators win that resolution; the
-- functions are inlined, so `citext_column = $1::text` still uses the
-- column's btree index.  citext already has LIKE (~~) against text.
------------------------------------------------------------------------------

CREATE FUNCTION dev_citext_eq_text(citext, text) RETURNS boolean
    LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT $1 = $2::citext $$;
CREATE FUNCTION dev_citext_ne_text(citext, text) RETURNS boolean
    LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT $1 <> $2::citext $$;
CREATE FUNCTION dev_text_eq_citext(text, citext) RETURNS boolean
    LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT $1::citext = $2 $$;
CREATE FUNCTION dev_text_ne_citext(text, citext) RETURNS boolean
    LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT $1::citext <> $2 $$;
CREATE FUNCTION dev_text_like_citext(text, citext) RETURNS boolean
    LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT $1::citext ~~ $2 $$;
CREATE FUNCTION dev_text_notlike_citext(text, citext) RETURNS boolean
    LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT $1::citext !~~ $2 $$;

CREATE OPERATOR = (LEFTARG = citext, RIGHTARG = text, FUNCTION = dev_citext_eq_text,
                   COMMUTATOR = =, NEGATOR = <>, RESTRICT = eqsel, JOIN = eqjoinsel);
CREATE OPERATOR <> (LEFTARG = citext, RIGHTARG = text, FUNCTION = dev_citext_ne_text,
                    COMMUTATOR = <>, NEGATOR = =, RESTRICT = neqsel, JOIN = neqjoinsel);
CREATE OPERATOR = (LEFTARG = text, RIGHTARG = citext, FUNCTION = dev_text_eq_citext,
                   COMMUTATOR = =, NEGATOR = <>, RESTRICT = eqsel, JOIN = eqjoinsel);
CREATE OPERATOR <> (LEFTARG = text, RIGHTARG = citext, FUNCTION = dev_text_ne_citext,
                    COMMUTATOR = <>, NEGATOR = =, RESTRICT = neqsel, JOIN = neqjoinsel);
CREATE OPERATOR ~~ (LEFTARG = text, RIGHTARG = citext, FUNCTION = dev_text_like_citext,
                    NEGATOR = !~~, RESTRICT = likesel, JOIN = likejoinsel);
CREATE OPERATOR !~~ (LEFTARG = text, RIGHTARG = citext, FUNCTION = dev_text_notlike_citext,
                     NEGATOR = ~~, RESTRICT = nlikesel, JOIN = nlikejoinsel);

-- citext's LIKE cannot use a btree index, and a sequential scan with it costs
-- ~100 ms per column at 100,000 rows.  A trigram GIN index answers
-- `col LIKE 'Sm%'` (and '%mit%') in about a millisecond.  The index is lossy
-- and every hit is rechecked with the operator itself, so results are exactly
-- those of the operator.  Strategy 4 is the trigram module's ILIKE handling,
-- which matches citext's LIKE (both sides lower-cased); strategy 11 is its
-- equality, which serves `=` the same way (trigrams are lower-cased).
CREATE OPERATOR CLASS dev_citext_trgm_ops FOR TYPE citext USING gin AS
    OPERATOR 4 ~~ (citext, citext),
    OPERATOR 4 ~~ (citext, text),
    OPERATOR 11 = (citext, citext),
    OPERATOR 11 = (citext, text),
    FUNCTION 1 btint4cmp(int4, int4),
    FUNCTION 2 gin_extract_value_trgm(text, internal),
    FUNCTION 3 gin_extract_query_trgm(text, internal, int2, internal, internal, internal, internal),
    FUNCTION 4 gin_trgm_consistent(internal, int2, text, int4, internal, internal, internal, internal),
    FUNCTION 6 gin_trgm_triconsistent(internal, int2, text, int4, internal, internal, internal),
    STORAGE int4;

------------------------------------------------------------------------------
-- Tables
------------------------------------------------------------------------------

CREATE TABLE call_handler (
    call_handler_object_id uuid PRIMARY KEY,
    dtmf_access_id         citext
);
-- A btree, not a hash index: the search groups by six columns, of which the planner keeps
-- DtmfAccessId and the subscriber's primary key (the other four follow from that key), in
-- that order. Read in this index's order, the rows can be grouped as they come, so under the
-- driver's cursor the first rows of a search do not wait for the last.
CREATE INDEX call_handler_dtmf ON call_handler (dtmf_access_id);
CREATE INDEX call_handler_dtmf_like ON call_handler USING gin (dtmf_access_id dev_citext_trgm_ops);

-- call_handler_object_id is deliberately not a foreign key: a subscriber
-- without a call handler row keeps a dangling id, as happens on real servers.
CREATE TABLE subscriber (
    subscriber_object_id   uuid PRIMARY KEY,
    alias                  citext NOT NULL,
    display_name           citext,
    first_name             citext,
    last_name              citext,
    directory_id           citext,
    call_handler_object_id uuid,
    subscriber_type        integer NOT NULL DEFAULT 1
);
-- Hash indexes for the equality lookups and joins: a btree over citext costs
-- ~1 s to build per 100,000 rows (every comparison lower-cases both sides), a
-- hash index a quarter of that.  LIKE and = on the names go to the trigram
-- indexes.
CREATE INDEX subscriber_alias ON subscriber USING hash (alias);
CREATE INDEX subscriber_directory_id ON subscriber USING hash (directory_id);
CREATE INDEX subscriber_call_handler ON subscriber (call_handler_object_id);
CREATE INDEX subscriber_alias_like ON subscriber USING gin (alias dev_citext_trgm_ops);
CREATE INDEX subscriber_display_name_like ON subscriber USING gin (display_name dev_citext_trgm_ops);
CREATE INDEX subscriber_first_name_like ON subscriber USING gin (first_name dev_citext_trgm_ops);
CREATE INDEX subscriber_last_name_like ON subscriber USING gin (last_name dev_citext_trgm_ops);

-- Neither the object id nor the alias is unique by constraint: fixtures need
-- lists without an object id and duplicate aliases.  csp_DistributionListCreate
-- refuses a duplicate alias itself.
CREATE TABLE distribution_list (
    id                      bigserial PRIMARY KEY,
    system_dlist_object_id  uuid,
    alias                   citext NOT NULL,
    display_name            citext,
    directory_id            citext,
    administrator_object_id uuid,
    undeletable             boolean NOT NULL DEFAULT false
);
CREATE INDEX distribution_list_object_id ON distribution_list (system_dlist_object_id);
CREATE INDEX distribution_list_alias ON distribution_list (alias);
CREATE INDEX distribution_list_display_name ON distribution_list (display_name);
CREATE INDEX distribution_list_directory_id ON distribution_list (directory_id);
CREATE INDEX distribution_list_alias_like ON distribution_list USING gin (alias dev_citext_trgm_ops);
CREATE INDEX distribution_list_display_name_like ON distribution_list USING gin (display_name dev_citext_trgm_ops);

CREATE TABLE list_member (
    list_id              bigint NOT NULL REFERENCES distribution_list (id) ON DELETE CASCADE,
    subscriber_object_id uuid NOT NULL REFERENCES subscriber (subscriber_object_id) ON DELETE CASCADE,
    PRIMARY KEY (list_id, subscriber_object_id)
);
CREATE INDEX list_member_subscriber ON list_member (subscriber_object_id);

CREATE TABLE directory_sync_ticket (
    ticket     uuid PRIMARY KEY,
    result     integer,
    created_at timestamptz NOT NULL DEFAULT clock_timestamp(),
    flags      integer,
    procedure  text
);
CREATE INDEX directory_sync_ticket_pending ON directory_sync_ticket (created_at) WHERE result IS NULL;

------------------------------------------------------------------------------
-- The views the product reads
------------------------------------------------------------------------------

CREATE VIEW vw_DistributionList AS
    SELECT l.alias                  AS Alias,
           l.display_name           AS DisplayName,
           l.system_dlist_object_id AS SystemDListObjectID,
           l.directory_id           AS DirectoryID
      FROM distribution_list l;

CREATE VIEW vw_Subscriber AS
    SELECT s.alias                  AS Alias,
           s.display_name           AS DisplayName,
           s.first_name             AS FirstName,
           s.last_name              AS LastName,
           s.subscriber_object_id   AS SubscriberObjectID,
           s.directory_id           AS DirectoryID,
           s.call_handler_object_id AS CallHandlerObjectId,
           s.subscriber_type        AS SubscriberType
      FROM subscriber s;

CREATE VIEW vw_SystemDListMember AS
    SELECT l.alias        AS ParentAlias,
           s.directory_id AS DirectoryID
      FROM list_member m
      JOIN distribution_list l ON l.id = m.list_id
      JOIN subscriber s ON s.subscriber_object_id = m.subscriber_object_id;

CREATE VIEW vw_CallHandler AS
    SELECT c.call_handler_object_id AS CallHandlerObjectId,
           c.dtmf_access_id         AS DtmfAccessId
      FROM call_handler c;

-- Single-table view, so tests may UPDATE it directly to finish a ticket.
CREATE VIEW vw_DirectorySyncTicket AS
    SELECT t.ticket     AS Ticket,
           t.result     AS result,
           t.created_at AS CreatedAt,
           t.flags      AS Flags
      FROM directory_sync_ticket t;

------------------------------------------------------------------------------
-- Test control and call record
------------------------------------------------------------------------------

-- One row.  sync_mode: 'pending' makes tickets with result NULL (a test or the
-- sync service finishes them), 'instant' makes them already holding
-- sync_result, 'none' makes no ticket row.  fail_procedure names one of the
-- four procedures (or '*' for all); that procedure then raises fail_message
-- instead of doing its work.
CREATE TABLE dev_control (
    one            boolean PRIMARY KEY DEFAULT true CHECK (one),
    sync_mode      text NOT NULL DEFAULT 'pending' CHECK (sync_mode IN ('pending', 'instant', 'none')),
    sync_result    integer NOT NULL DEFAULT 0,
    fail_procedure citext,
    fail_message   text
);
INSERT INTO dev_control DEFAULT VALUES;

-- Every procedure call that completed, with the values that reached it
-- (args: "@Name" -> value as text, JSON null for NULL; uuids in lower case).
-- A call that raised an error is rolled back together with its record, so
-- failed calls are not listed.
CREATE TABLE dev_calls (
    id        bigserial PRIMARY KEY,
    procedure text NOT NULL,
    args      jsonb NOT NULL,
    called_at timestamptz NOT NULL DEFAULT clock_timestamp()
);

CREATE FUNCTION dev_begin_call(p_procedure text, p_args jsonb) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
    c dev_control;
BEGIN
    SELECT * INTO c FROM dev_control;
    IF c.fail_procedure = '*' OR c.fail_procedure = p_procedure THEN
        RAISE EXCEPTION '%', coalesce(c.fail_message, p_procedure || ' failed.');
    END IF;
    INSERT INTO dev_calls (procedure, args) VALUES (p_procedure, p_args);
END $$;

CREATE FUNCTION dev_require(p_procedure text, p_parameter text, p_value anyelement) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
    IF p_value IS NULL THEN
        RAISE EXCEPTION 'Procedure % expects parameter %, which was not supplied.', p_procedure, p_parameter;
    END IF;
END $$;

CREATE FUNCTION dev_make_ticket(p_procedure text, p_sync integer, p_flags integer, p_ticket uuid) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
    c dev_control;
BEGIN
    IF p_sync IS DISTINCT FROM 1 OR p_ticket IS NULL THEN
        RETURN;
    END IF;
    SELECT * INTO c FROM dev_control;
    IF c.sync_mode = 'none' THEN
        RETURN;
    END IF;
    IF EXISTS (SELECT 1 FROM directory_sync_ticket WHERE ticket = p_ticket) THEN
        RAISE EXCEPTION 'Directory sync ticket % is already in use.', upper(p_ticket::text);
    END IF;
    INSERT INTO directory_sync_ticket (ticket, result, flags, procedure)
    VALUES (p_ticket, CASE WHEN c.sync_mode = 'instant' THEN c.sync_result END, p_flags, p_procedure);
END $$;

------------------------------------------------------------------------------
-- The procedures the product calls
------------------------------------------------------------------------------

CREATE FUNCTION csp_DistributionListCreate(
    "@Alias" varchar,
    "@DisplayName" varchar,
    "@AdministratorObjectID" uuid,
    "@Undeletable" integer,
    "@DirectorySync" integer DEFAULT 0,
    "@DirectorySyncFlags" integer DEFAULT 0,
    "@DirectorySyncTicket" uuid DEFAULT NULL
) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
    proc constant text := 'csp_DistributionListCreate';
BEGIN
    PERFORM dev_begin_call(proc, jsonb_build_object(
        '@Alias', "@Alias"::text,
        '@DisplayName', "@DisplayName"::text,
        '@AdministratorObjectID', "@AdministratorObjectID"::text,
        '@Undeletable', "@Undeletable"::text,
        '@DirectorySync', "@DirectorySync"::text,
        '@DirectorySyncFlags', "@DirectorySyncFlags"::text,
        '@DirectorySyncTicket', "@DirectorySyncTicket"::text));
    PERFORM dev_require(proc, '@Alias', "@Alias");
    PERFORM dev_require(proc, '@DisplayName', "@DisplayName");
    PERFORM dev_require(proc, '@AdministratorObjectID', "@AdministratorObjectID");
    PERFORM dev_require(proc, '@Undeletable', "@Undeletable");

    IF btrim("@Alias") = '' THEN
        RAISE EXCEPTION 'The alias of a distribution list must not be empty.';
    END IF;
    IF EXISTS (SELECT 1 FROM distribution_list WHERE alias = "@Alias"::citext) THEN
        RAISE EXCEPTION 'A distribution list with the alias ''%'' already exists.', "@Alias";
    END IF;
    IF NOT EXISTS (SELECT 1 FROM subscriber WHERE subscriber_object_id = "@AdministratorObjectID") THEN
        RAISE EXCEPTION 'The administrator % is not a known subscriber.', upper("@AdministratorObjectID"::text);
    END IF;

    INSERT INTO distribution_list (system_dlist_object_id, alias, display_name, directory_id,
                                   administrator_object_id, undeletable)
    VALUES (gen_random_uuid(), "@Alias", "@DisplayName", gen_random_uuid()::text,
            "@AdministratorObjectID", "@Undeletable" <> 0);
    PERFORM dev_make_ticket(proc, "@DirectorySync", "@DirectorySyncFlags", "@DirectorySyncTicket");
END $$;

CREATE FUNCTION csp_DistributionListDelete(
    "@SystemDListObjectID" uuid,
    "@DirectorySync" integer DEFAULT 0,
    "@DirectorySyncFlags" integer DEFAULT 0,
    "@DirectorySyncTicket" uuid DEFAULT NULL
) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
    proc constant text := 'csp_DistributionListDelete';
    l distribution_list;
BEGIN
    PERFORM dev_begin_call(proc, jsonb_build_object(
        '@SystemDListObjectID', "@SystemDListObjectID"::text,
        '@DirectorySync', "@DirectorySync"::text,
        '@DirectorySyncFlags', "@DirectorySyncFlags"::text,
        '@DirectorySyncTicket', "@DirectorySyncTicket"::text));
    PERFORM dev_require(proc, '@SystemDListObjectID', "@SystemDListObjectID");

    SELECT * INTO l FROM distribution_list WHERE system_dlist_object_id = "@SystemDListObjectID";
    IF NOT FOUND THEN
        RAISE EXCEPTION 'The distribution list % does not exist.', upper("@SystemDListObjectID"::text);
    END IF;
    IF l.undeletable THEN
        RAISE EXCEPTION 'The distribution list ''%'' cannot be deleted.', l.alias;
    END IF;

    DELETE FROM distribution_list WHERE system_dlist_object_id = "@SystemDListObjectID";
    PERFORM dev_make_ticket(proc, "@DirectorySync", "@DirectorySyncFlags", "@DirectorySyncTicket");
END $$;

-- The list is found by its object id, or by its directory id when no object id
-- is given; when both are given they must name the same list.  Likewise for
-- the subscriber.
CREATE FUNCTION csp_SystemDListMemberCreate(
    "@SystemDListObjectID" uuid,
    "@SystemDListDirectoryID" varchar,
    "@SubscriberObjectID" uuid,
    "@SubscriberDirectoryID" varchar,
    "@DirectorySync" integer DEFAULT 0,
    "@DirectorySyncFlags" integer DEFAULT 0,
    "@DirectorySyncTicket" uuid DEFAULT NULL
) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
    proc constant text := 'csp_SystemDListMemberCreate';
    l distribution_list;
    s subscriber;
    n integer;
BEGIN
    PERFORM dev_begin_call(proc, jsonb_build_object(
        '@SystemDListObjectID', "@SystemDListObjectID"::text,
        '@SystemDListDirectoryID', "@SystemDListDirectoryID"::text,
        '@SubscriberObjectID', "@SubscriberObjectID"::text,
        '@SubscriberDirectoryID', "@SubscriberDirectoryID"::text,
        '@DirectorySync', "@DirectorySync"::text,
        '@DirectorySyncFlags', "@DirectorySyncFlags"::text,
        '@DirectorySyncTicket', "@DirectorySyncTicket"::text));
    IF "@SystemDListObjectID" IS NULL AND "@SystemDListDirectoryID" IS NULL THEN
        PERFORM dev_require(proc, '@SystemDListObjectID', NULL::uuid);
    END IF;
    IF "@SubscriberObjectID" IS NULL AND "@SubscriberDirectoryID" IS NULL THEN
        PERFORM dev_require(proc, '@SubscriberObjectID', NULL::uuid);
    END IF;

    IF "@SystemDListObjectID" IS NOT NULL THEN
        SELECT count(*) INTO n FROM distribution_list WHERE system_dlist_object_id = "@SystemDListObjectID";
        IF n = 0 THEN
            RAISE EXCEPTION 'The distribution list % does not exist.', upper("@SystemDListObjectID"::text);
        END IF;
        SELECT * INTO l FROM distribution_list WHERE system_dlist_object_id = "@SystemDListObjectID";
        IF "@SystemDListDirectoryID" IS NOT NULL AND l.directory_id IS DISTINCT FROM "@SystemDListDirectoryID"::citext THEN
            RAISE EXCEPTION 'The distribution list % does not have the directory id ''%''.',
                upper("@SystemDListObjectID"::text), "@SystemDListDirectoryID";
        END IF;
    ELSE
        SELECT count(*) INTO n FROM distribution_list WHERE directory_id = "@SystemDListDirectoryID"::citext;
        IF n = 0 THEN
            RAISE EXCEPTION 'No distribution list has the directory id ''%''.', "@SystemDListDirectoryID";
        END IF;
        SELECT * INTO l FROM distribution_list WHERE directory_id = "@SystemDListDirectoryID"::citext;
    END IF;
    IF n > 1 THEN
        RAISE EXCEPTION 'More than one distribution list matches; the list is ambiguous.';
    END IF;

    IF "@SubscriberObjectID" IS NOT NULL THEN
        SELECT * INTO s FROM subscriber WHERE subscriber_object_id = "@SubscriberObjectID";
        IF NOT FOUND THEN
            RAISE EXCEPTION 'The subscriber % does not exist.', upper("@SubscriberObjectID"::text);
        END IF;
        IF "@SubscriberDirectoryID" IS NOT NULL AND s.directory_id IS DISTINCT FROM "@SubscriberDirectoryID"::citext THEN
            RAISE EXCEPTION 'The subscriber % does not have the directory id ''%''.',
                upper("@SubscriberObjectID"::text), "@SubscriberDirectoryID";
        END IF;
    ELSE
        SELECT count(*) INTO n FROM subscriber WHERE directory_id = "@SubscriberDirectoryID"::citext;
        IF n = 0 THEN
            RAISE EXCEPTION 'No subscriber has the directory id ''%''.', "@SubscriberDirectoryID";
        ELSIF n > 1 THEN
            RAISE EXCEPTION 'More than one subscriber has the directory id ''%''.', "@SubscriberDirectoryID";
        END IF;
        SELECT * INTO s FROM subscriber WHERE directory_id = "@SubscriberDirectoryID"::citext;
    END IF;

    IF EXISTS (SELECT 1 FROM list_member WHERE list_id = l.id AND subscriber_object_id = s.subscriber_object_id) THEN
        RAISE EXCEPTION 'The subscriber ''%'' is already a member of the distribution list ''%''.', s.alias, l.alias;
    END IF;
    INSERT INTO list_member (list_id, subscriber_object_id) VALUES (l.id, s.subscriber_object_id);
    PERFORM dev_make_ticket(proc, "@DirectorySync", "@DirectorySyncFlags", "@DirectorySyncTicket");
END $$;

CREATE FUNCTION sp_DeleteDirectorySyncTicket("@Ticket" uuid) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
    proc constant text := 'sp_DeleteDirectorySyncTicket';
BEGIN
    PERFORM dev_begin_call(proc, jsonb_build_object('@Ticket', "@Ticket"::text));
    PERFORM dev_require(proc, '@Ticket', "@Ticket");
    DELETE FROM directory_sync_ticket WHERE ticket = "@Ticket";
END $$;

------------------------------------------------------------------------------
-- Helpers for tests
------------------------------------------------------------------------------

-- A procedure that returns a row and then fails: its call must fail.
CREATE FUNCTION dev_rows_then_error("@Value" integer) RETURNS SETOF integer
LANGUAGE plpgsql AS $$
BEGIN
    RETURN NEXT "@Value";
    RAISE EXCEPTION 'dev_rows_then_error failed after its rows.';
END $$;

-- A procedure whose name "csp_DistributionListCreate" matches as a LIKE pattern ("_" is any
-- character): looking up that procedure's parameters must not find this one's.
CREATE FUNCTION "cspXDistributionListCreate"("@LookAlike" integer) RETURNS void
LANGUAGE sql AS $$ SELECT $$;

-- Empties every table and restores dev_control.  DELETE rather than TRUNCATE:
-- it does not wait for sessions that merely read (a client that left a
-- transaction open would otherwise stall the whole test run), and it is
-- faster for the handful of rows a test fixture holds.
CREATE FUNCTION dev_reset() RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
    SET LOCAL lock_timeout = '5s';
    DELETE FROM list_member;
    DELETE FROM distribution_list;
    DELETE FROM subscriber;
    DELETE FROM call_handler;
    DELETE FROM directory_sync_ticket;
    DELETE FROM dev_calls;
    PERFORM setval(pg_get_serial_sequence('dev_calls', 'id'), 1, false);
    PERFORM setval(pg_get_serial_sequence('distribution_list', 'id'), 1, false);
    UPDATE dev_control SET sync_mode = DEFAULT, sync_result = DEFAULT,
                           fail_procedure = DEFAULT, fail_message = DEFAULT;
END $$;

-- Omit directory_id for a generated one; pass NULL explicitly
-- (directory_id => NULL) for a subscriber that is not in the directory.
-- Without a call handler the subscriber keeps a CallHandlerObjectId that no
-- vw_CallHandler row has.
CREATE FUNCTION dev_add_subscriber(
    alias text,
    first_name text,
    last_name text,
    display_name text,
    dtmf text,
    subscriber_type integer DEFAULT 1,
    directory_id text DEFAULT gen_random_uuid()::text,
    with_call_handler boolean DEFAULT true
) RETURNS uuid
LANGUAGE plpgsql AS $$
DECLARE
    sub_id uuid := gen_random_uuid();
    handler_id uuid := gen_random_uuid();
BEGIN
    IF with_call_handler THEN
        INSERT INTO call_handler VALUES (handler_id, dtmf);
    END IF;
    INSERT INTO subscriber (subscriber_object_id, alias, display_name, first_name, last_name,
                            directory_id, call_handler_object_id, subscriber_type)
    VALUES (sub_id, dev_add_subscriber.alias, dev_add_subscriber.display_name,
            dev_add_subscriber.first_name, dev_add_subscriber.last_name,
            dev_add_subscriber.directory_id, handler_id, dev_add_subscriber.subscriber_type);
    RETURN sub_id;
END $$;

-- Omit directory_id / object_id for generated ones, pass NULL explicitly for
-- none.  Returns the SystemDListObjectID.
CREATE FUNCTION dev_add_list(
    alias text,
    display_name text,
    directory_id text DEFAULT gen_random_uuid()::text,
    object_id uuid DEFAULT gen_random_uuid(),
    undeletable boolean DEFAULT false
) RETURNS uuid
LANGUAGE sql AS $$
    INSERT INTO distribution_list (system_dlist_object_id, alias, display_name, directory_id, undeletable)
    VALUES (object_id, alias, display_name, directory_id, undeletable)
    RETURNING system_dlist_object_id;
$$;

-- Both aliases must name exactly one row.
CREATE FUNCTION dev_add_member(list_alias text, subscriber_alias text) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
    l_ids bigint[];
    s_ids uuid[];
BEGIN
    SELECT array_agg(id) INTO l_ids FROM distribution_list WHERE alias = list_alias::citext;
    SELECT array_agg(subscriber_object_id) INTO s_ids FROM subscriber WHERE alias = subscriber_alias::citext;
    IF cardinality(l_ids) IS DISTINCT FROM 1 THEN
        RAISE EXCEPTION 'dev_add_member: % distribution lists have the alias ''%''.', coalesce(cardinality(l_ids), 0), list_alias;
    END IF;
    IF cardinality(s_ids) IS DISTINCT FROM 1 THEN
        RAISE EXCEPTION 'dev_add_member: % subscribers have the alias ''%''.', coalesce(cardinality(s_ids), 0), subscriber_alias;
    END IF;
    INSERT INTO list_member VALUES (l_ids[1], s_ids[1]);
END $$;

-- Finishes every pending ticket; returns how many.
CREATE FUNCTION dev_complete_tickets(result integer DEFAULT 0) RETURNS integer
LANGUAGE plpgsql AS $$
DECLARE
    n integer;
BEGIN
    UPDATE directory_sync_ticket t SET result = dev_complete_tickets.result WHERE t.result IS NULL;
    GET DIAGNOSTICS n = ROW_COUNT;
    RETURN n;
END $$;

-- One step of the demo sync service: tickets pending for a second or more get
-- dev_control.sync_result (0 unless a test changed it).
CREATE FUNCTION dev_sync_tick() RETURNS integer
LANGUAGE plpgsql AS $$
DECLARE
    n integer;
BEGIN
    UPDATE directory_sync_ticket t SET result = (SELECT sync_result FROM dev_control)
     WHERE t.result IS NULL AND t.created_at <= clock_timestamp() - interval '1 second';
    GET DIAGNOSTICS n = ROW_COUNT;
    RETURN n;
END $$;

-- psqlODBC looks procedure names up in the catalog case-sensitively (it only
-- folds a name written all in capitals), while the real server ignores case.
-- So that SQLProcedureColumns('csp_DistributionListCreate') finds the
-- parameters, each procedure also exists under its mixed-case name, quoted,
-- forwarding to the one that {call ...} reaches (unquoted, so lower case).
DO $$
DECLARE
    name text;
    f record;
BEGIN
    FOREACH name IN ARRAY ARRAY['csp_SystemDListMemberCreate', 'csp_DistributionListCreate',
                                'csp_DistributionListDelete', 'sp_DeleteDirectorySyncTicket'] LOOP
        SELECT p.oid, p.pronargs INTO f FROM pg_proc p WHERE p.proname = lower(name);
        EXECUTE format('CREATE FUNCTION %I(%s) RETURNS void LANGUAGE sql AS %L',
                       name, pg_get_function_arguments(f.oid),
                       format('SELECT %I(%s)', lower(name),
                              (SELECT string_agg('$' || i, ', ') FROM generate_series(1, f.pronargs) i)));
    END LOOP;
END $$;

-- Client connections to CorvaneDb other than the caller's own and the sync
-- service's: what a test checks to see that the product closed or pooled its
-- connections.
CREATE FUNCTION dev_connections() RETURNS integer
LANGUAGE sql STABLE AS $$
    SELECT count(*)::integer FROM pg_stat_activity
     WHERE datname = current_database() AND backend_type = 'client backend'
       AND pid <> pg_backend_pid()
       AND application_name IS DISTINCT FROM 'pellandor-devserver-sync'
$$;
